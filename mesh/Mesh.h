#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TBitmap;

struct TVector3f {
    float X = 0, Y = 0, Z = 0;
};

struct TColor3f {
    float R = 0, G = 0, B = 0;
};

struct TTexCoord2f {
    float U = 0, V = 0;
};

// One grid point: eleven floats, in this order.
struct TMeshVertex {
    TVector3f Position;
    TVector3f Normal; // averaged, not renormalised
    TColor3f Color;   // channels in 0..1
    TTexCoord2f TexCoord;
};
static_assert(sizeof(TMeshVertex) == 11 * sizeof(float));

struct TMeshFace {
    std::int32_t Corners[3] = {0, 0, 0};
    TVector3f Normal; // unit length, or zero for a degenerate triangle
};

// The terrain as an indexed triangle list, drawn in OpenGL immediate mode. A new instance has
// every field zero; the user interface writes the option fields directly.
class TGLMesh1 {
public:
    std::uint8_t Smooth = 0;
    std::uint8_t UseColors = 0;
    std::uint8_t UseTexCoords = 0;
    std::uint32_t DrawMode = 0;
    std::int32_t VertexCount = 0;
    std::int32_t FaceCount = 0;
    std::vector<TMeshVertex> Vertices;
    std::vector<TMeshFace> Faces;

    // Sends every triangle to the current GL context, one begin/end pair each. Defined in
    // koberan_meshdraw (mesh/MeshDraw.cpp), which only what draws links.
    void Draw() const;
    void Clear();

    // Replaces the geometry with a Cols x Rows grid over SizeX x SizeZ units, sampled from
    // HeightMap; heights are luminance / Relief, shifted to a mean of zero.
    void BuildFromHeightMap(std::uint8_t Cols, std::uint8_t Rows, float SizeX, float SizeZ,
                            float Relief, const TBitmap& HeightMap);
    // Replaces the geometry with a Cols x Rows grid over SizeX x SizeZ units at the samples
    // BuildFromHeightMap takes from a Width x Height picture (the same X, Z and texture
    // coordinates), its heights Cell's (nothing for a cell with none) read bilinearly at each
    // sample's exact position, times Scale and shifted to a mean of zero over the samples that
    // have one. A sample whose neighbours of nonzero weight all lack a height has none: it stands
    // at the lowest height, and no triangle touches it. Colours are left black.
    void BuildFromHeights(std::uint8_t Cols, std::uint8_t Rows, float SizeX, float SizeZ, int Width,
                          int Height, double Scale,
                          const std::function<std::optional<float>(int x, int y)>& Cell);
    void CalcFaceNormals();
    void CalcVertexNormals();

private:
    // The vertex pass on a use count of VertexCount entries that the caller has allocated, so
    // that a build can run it after the point where nothing may fail.
    void CalcVertexNormals(std::vector<std::int32_t>& uses);
};

TVector3f TriangleNormal(const TVector3f& p0, const TVector3f& p1, const TVector3f& p2);
float Luminance(float r, float g, float b);

/*
 * Turns a picture or a grid of optional heights into a triangle mesh centred on the origin. Both
 * builders lay out vertices column by column, shift the heights so that their mean is zero, and
 * join neighbouring columns with two triangles a cell. They then swap the finished arrays in, set
 * the counts and compute normals. Face normals must come before vertex normals, which are averaged
 * from them, and both passes rely on the counts being set already.
 */
#include "mesh/Mesh.h"

#include "bitmap/Bitmap.h"

#include <algorithm>
#include <cmath>

// Precision: every expression is evaluated in double and rounded to float only where a value
// is stored, so the figures do not depend on how the compiler orders float arithmetic.

void TGLMesh1::Clear() {
    VertexCount = 0;
    FaceCount = 0;
    // Clearing alone would keep the capacity; shrink_to_fit asks for the memory back.
    Vertices.clear();
    Vertices.shrink_to_fit();
    Faces.clear();
    Faces.shrink_to_fit();
}

// The new geometry is built aside and swapped in at the end, so a build that fails (out of
// memory) leaves the mesh exactly as it was, its counts always the sizes of its arrays.
void TGLMesh1::BuildFromHeightMap(std::uint8_t Cols, std::uint8_t Rows, float SizeX, float SizeZ,
                                  float Relief, const TBitmap& HeightMap) {
    // The bytes are promoted to int before multiplying, so the largest grid, 255 by 255, gives
    // 65025 vertices and 129032 faces without overflow.
    const std::int32_t vertexCount = Cols * Rows;
    // An axis with fewer than two points has no cells, so no triangles.
    const std::int32_t faceCount = (Cols >= 2 && Rows >= 2) ? 2 * (Cols - 1) * (Rows - 1) : 0;
    std::vector<TMeshVertex> vertices(static_cast<std::size_t>(vertexCount));
    std::vector<TMeshFace> faces(static_cast<std::size_t>(faceCount));

    const int width = HeightMap.Width();
    const int height = HeightMap.Height();
    // The size is divided by the number of points, not of gaps: 7 points over a size of 7 are 1
    // apart and run from -3.5 to 2.5.
    const float stepX = static_cast<float>(double(SizeX) / Cols);
    const float stepZ = static_cast<float>(double(SizeZ) / Rows);
    const float pixX = static_cast<float>(double(width) / Cols);
    const float pixY = static_cast<float>(double(height) / Rows);
    float heightSum = 0;

    // The vertex at column j and row e has index j * Rows + e. The face loop below computes its
    // corners by the same formula, so the two must change together.
    for (int j = 0; j < Cols; ++j) {
        for (int e = 0; e < Rows; ++e) {
            TMeshVertex& v = vertices[j * Rows + e];
            // Exact products, rounded straight to whole pixels (ties to even), never via a float.
            const double sx = j * double(pixX);
            const double sy = e * double(pixY);
            // A sample that rounds past the last column or row reads that column or row, so that
            // no white wall rises along the edge; an empty picture reads white throughout.
            const auto px = static_cast<int>(std::nearbyint(sx));
            // With a width of 10 and 4 columns, the samples at 0, 2.5, 5 and 7.5 read pixels 0, 2,
            // 5 and 8. With a width of 2 and 5 columns, the last sample at 1.6 rounds to 2 and is
            // held at 1.
            const auto py = static_cast<int>(std::nearbyint(sy));
            const TRGB c = HeightMap.Pixel(width > 0 ? std::min(px, width - 1) : px,
                                           height > 0 ? std::min(py, height - 1) : py);
            v.Color.R = static_cast<float>(c.R / 255.0);
            v.Color.G = static_cast<float>(c.G / 255.0);
            v.Color.B = static_cast<float>(c.B / 255.0);
            // Texture coordinates use the position before rounding, so they stay evenly spaced
            // even where several vertices read the same pixel.
            v.TexCoord.U = width > 0 ? static_cast<float>(sx / width) : 0.0f;
            v.TexCoord.V = height > 0 ? static_cast<float>(sy / height) : 0.0f;
            v.Position.X = static_cast<float>(j * double(stepX) - double(SizeX) / 2);
            const float lum = Luminance(static_cast<float>(double(v.Color.R) * 255),
                                        static_cast<float>(double(v.Color.G) * 255),
                                        static_cast<float>(double(v.Color.B) * 255));
            // Relief divides, so a larger value gives a flatter terrain, and it must not be zero.
            // White, at 255 with a Relief of 100, rises to 2.55.
            v.Position.Y = static_cast<float>(double(lum) / Relief);
            v.Position.Z = static_cast<float>(e * double(stepZ) - double(SizeZ) / 2);
            // The running sum is rounded to float at each step, so both the loop order and this
            // type affect the final heights.
            heightSum = static_cast<float>(double(heightSum) + v.Position.Y);
        }
    }

    const float mean = static_cast<float>(double(heightSum) / vertexCount);
    for (TMeshVertex& v : vertices) v.Position.Y = static_cast<float>(double(v.Position.Y) - mean);

    std::int32_t k = 0;
    for (int f = 0; f + 1 < Cols; ++f) {
        for (int h = 1; h < Rows; ++h) {
            // a and b are neighbours in column f, c and d their counterparts in the next column.
            // With 3 rows, the first cell has corners 0, 1, 3 and 4 and yields the triangles (0,
            // 1, 3) and (4, 3, 1). They share the diagonal b-c, and their winding makes the
            // normals of level ground point up.
            const std::int32_t a = f * Rows + (h - 1), b = f * Rows + h;
            const std::int32_t c = (f + 1) * Rows + (h - 1), d = (f + 1) * Rows + h;
            faces[k] = TMeshFace{{a, b, c}, {}};
            faces[k + 1] = TMeshFace{{d, c, b}, {}};
            k += 2;
        }
    }

    // The normal passes' one allocation is made here too, so nothing after the swap can fail.
    std::vector<std::int32_t> uses(static_cast<std::size_t>(vertexCount));

    // The previous arrays are now in the locals and are freed on return.
    Vertices.swap(vertices);
    Faces.swap(faces);
    VertexCount = vertexCount;
    FaceCount = faceCount;
    CalcFaceNormals();
    CalcVertexNormals(uses);
}

namespace {

// The height at (sx, sy) between the four cells about it, each weighted by its nearness, those
// without a height left out and the rest's weights made whole again; nothing where no cell of
// nonzero weight has one. Positions beyond the last column or row read that column or row.
std::optional<double>
BilinearHeight(double sx, double sy, int width, int height,
               const std::function<std::optional<float>(int x, int y)>& cell) {
    // The clamp needs width and height of at least 1; BuildFromHeights checks this before calling.
    sx = std::clamp(sx, 0.0, double(width - 1));
    sy = std::clamp(sy, 0.0, double(height - 1));
    const auto x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    const double fx = sx - x0, fy = sy - y0;
    double sum = 0, weights = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
            // A cell of no weight is not even asked for, so a position exactly on a cell does not
            // depend on its neighbours.
            if (w <= 0) continue;
            const std::optional<float> h =
                cell(std::min(x0 + dx, width - 1), std::min(y0 + dy, height - 1));
            if (!h) continue;
            sum += w * double(*h);
            weights += w;
        }
    if (weights <= 0) return std::nullopt;
    // At sx 2.25 on a whole row, cells 2 and 3 weigh 0.75 and 0.25. If cell 3 has no height, the
    // sum is 0.75 times cell 2's height, and dividing by 0.75 gives that height back unchanged.
    return sum / weights;
}

} // namespace

void TGLMesh1::BuildFromHeights(std::uint8_t Cols, std::uint8_t Rows, float SizeX, float SizeZ,
                                int Width, int Height, double Scale,
                                const std::function<std::optional<float>(int x, int y)>& Cell) {
    const std::int32_t vertexCount = Cols * Rows;
    std::vector<TMeshVertex> vertices(static_cast<std::size_t>(vertexCount));
    // Marks the vertices that received a height. It later decides both which heights are filled in
    // and which triangles are made.
    std::vector<bool> has(static_cast<std::size_t>(vertexCount));
    const float stepX = static_cast<float>(double(SizeX) / Cols);
    const float stepZ = static_cast<float>(double(SizeZ) / Rows);
    const float pixX = static_cast<float>(double(Width) / Cols);
    const float pixY = static_cast<float>(double(Height) / Rows);
    double heightSum = 0, lowest = 0;
    std::int32_t counted = 0;
    for (int j = 0; j < Cols; ++j)
        for (int e = 0; e < Rows; ++e) {
            TMeshVertex& v = vertices[j * Rows + e];
            const double sx = j * double(pixX), sy = e * double(pixY);
            v.TexCoord.U = Width > 0 ? static_cast<float>(sx / Width) : 0.0f;
            v.TexCoord.V = Height > 0 ? static_cast<float>(sy / Height) : 0.0f;
            v.Position.X = static_cast<float>(j * double(stepX) - double(SizeX) / 2);
            v.Position.Z = static_cast<float>(e * double(stepZ) - double(SizeZ) / 2);
            const std::optional<double> h = Width > 0 && Height > 0
                                                ? BilinearHeight(sx, sy, Width, Height, Cell)
                                                : std::nullopt;
            // A vertex without a height keeps its place in the array, with X, Z and texture
            // coordinates set, so the index formula still holds for the others.
            if (!h) continue;
            const double y = *h * Scale;
            v.Position.Y = static_cast<float>(y);
            // The first height found seeds the minimum. Starting from 0 would give a wrong floor
            // whenever all heights are positive.
            lowest = counted == 0 ? y : std::min(lowest, y);
            heightSum += y;
            ++counted;
            has[std::size_t(j) * Rows + std::size_t(e)] = true;
        }
    const double mean = counted > 0 ? heightSum / counted : 0;
    // Vertices without a height are put at the lowest one found, and they do not count towards the
    // mean. Heights 2, 4 and one missing have a mean of 3 and become -1, 1 and -1. With no heights
    // at all, everything stays at 0.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i].Position.Y =
            static_cast<float>((has[i] ? double(vertices[i].Position.Y) : lowest) - mean);

    std::vector<TMeshFace> faces;
    if (Cols >= 2 && Rows >= 2) faces.reserve(std::size_t(2) * (Cols - 1) * (Rows - 1));
    for (int f = 0; f + 1 < Cols; ++f)
        for (int h = 1; h < Rows; ++h) {
            const std::int32_t a = f * Rows + (h - 1), b = f * Rows + h;
            const std::int32_t c = (f + 1) * Rows + (h - 1), d = (f + 1) * Rows + h;
            // The two triangles are tested separately, so a cell lacking only corner a still keeps
            // its other half.
            if (has[a] && has[b] && has[c]) faces.push_back(TMeshFace{{a, b, c}, {}});
            if (has[d] && has[c] && has[b]) faces.push_back(TMeshFace{{d, c, b}, {}});
        }

    // Allocated before the swap, so that running out of memory here leaves the old mesh intact.
    std::vector<std::int32_t> uses(static_cast<std::size_t>(vertexCount));
    Vertices.swap(vertices);
    Faces.swap(faces);
    VertexCount = vertexCount;
    // Taken from the array itself, since skipped triangles make the count smaller than the grid's
    // full number.
    FaceCount = static_cast<std::int32_t>(Faces.size());
    CalcFaceNormals();
    CalcVertexNormals(uses);
}

void TGLMesh1::CalcFaceNormals() {
    for (std::int32_t i = 0; i < FaceCount; ++i) {
        TMeshFace& face = Faces[i];
        face.Normal =
            TriangleNormal(Vertices[face.Corners[0]].Position, Vertices[face.Corners[1]].Position,
                           Vertices[face.Corners[2]].Position);
    }
}

void TGLMesh1::CalcVertexNormals() {
    std::vector<std::int32_t> uses(static_cast<std::size_t>(VertexCount));
    CalcVertexNormals(uses);
}

// The caller supplies the counters, at least VertexCount of them. Their old contents do not
// matter, as they are reset along with the normals.
void TGLMesh1::CalcVertexNormals(std::vector<std::int32_t>& uses) {
    for (std::int32_t i = 0; i < VertexCount; ++i) {
        Vertices[i].Normal = TVector3f{};
        uses[i] = 0;
    }
    for (std::int32_t f = 0; f < FaceCount; ++f) {
        const TMeshFace& face = Faces[f];
        for (const std::int32_t corner : face.Corners) {
            TVector3f& n = Vertices[corner].Normal;
            // Unit normals are added, so a small triangle counts as much as a large one.
            n.X = static_cast<float>(double(n.X) + face.Normal.X);
            n.Y = static_cast<float>(double(n.Y) + face.Normal.Y);
            n.Z = static_cast<float>(double(n.Z) + face.Normal.Z);
            ++uses[corner];
        }
    }
    for (std::int32_t i = 0; i < VertexCount; ++i) {
        TVector3f& n = Vertices[i].Normal;
        const double count = uses[i];
        // The average is not scaled back to unit length: faces with normals (1, 0, 0) and (0, 1,
        // 0) give (0.5, 0.5, 0), about 0.71 long.
        n.X = static_cast<float>(n.X / count);
        n.Y = static_cast<float>(n.Y / count);
        n.Z = static_cast<float>(n.Z / count);
    }
}

// Takes the cross product of the edges p0-p1 and p1-p2, so corner order decides the side it points
// to: (0, 0, 0), (0, 0, 1), (1, 0, 0) gives (0, 1, 0), and exchanging two corners reverses it.
TVector3f TriangleNormal(const TVector3f& p0, const TVector3f& p1, const TVector3f& p2) {
    const TVector3f a{static_cast<float>(double(p0.X) - p1.X),
                      static_cast<float>(double(p0.Y) - p1.Y),
                      static_cast<float>(double(p0.Z) - p1.Z)};
    const TVector3f b{static_cast<float>(double(p1.X) - p2.X),
                      static_cast<float>(double(p1.Y) - p2.Y),
                      static_cast<float>(double(p1.Z) - p2.Z)};
    const TVector3f n{static_cast<float>(double(a.Y) * b.Z - double(a.Z) * b.Y),
                      static_cast<float>(double(a.Z) * b.X - double(a.X) * b.Z),
                      static_cast<float>(double(a.X) * b.Y - double(a.Y) * b.X)};
    float len =
        static_cast<float>(std::sqrt(double(n.X) * n.X + double(n.Y) * n.Y + double(n.Z) * n.Z));
    // A triangle with no area has a zero cross product; dividing by 1 keeps its normal zero
    // instead of NaN.
    if (len == 0) len = 1;
    return TVector3f{static_cast<float>(double(n.X) / len), static_cast<float>(double(n.Y) / len),
                     static_cast<float>(double(n.Z) / len)};
}

float Luminance(float r, float g, float b) {
    // The weights add up to 1, so the result keeps the range of the inputs: on a 0 to 255 scale,
    // pure green gives 150.45 and white gives 255.
    return static_cast<float>(0.3 * r + 0.59 * g + 0.11 * b);
}

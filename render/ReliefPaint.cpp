#include "render/ReliefPaint.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// How far the lines stand above the triangles, in the grid's units (startup::Size across): above
// the depth buffer's resolution at the camera's farthest distance, below what the eye sees.
constexpr float Lift = 0.015f;

// The first and last cell within half of spacing of position s on an axis of n cells; the nearest
// cell where none is that near.
void CellSpan(double s, double spacing, int n, int& first, int& last) {
    first = std::max(0, int(std::ceil(s - spacing / 2)));
    last = std::min(n - 1, int(std::floor(s + spacing / 2)));
    if (first > last) first = last = std::clamp(int(std::lround(s)), 0, n - 1);
}

// Which of the grid's triangles are drawn: per quad (column f, row h of quads), the one on the
// quad's first corner and the one on its last.
struct Drawn {
    int rows = 0;
    std::vector<bool> first, last;
    Drawn(const TGLMesh1& mesh, int cols, int gridRows)
        : rows(gridRows), first(std::size_t(cols) * std::size_t(gridRows)),
          last(std::size_t(cols) * std::size_t(gridRows)) {
        for (const TMeshFace& face : mesh.Faces) {
            const std::int32_t a = face.Corners[0], b = face.Corners[1];
            if (b == a + 1)
                first[std::size_t(a)] = true;
            else
                last[std::size_t(b - gridRows)] = true;
        }
    }
};

// The point of the grid's surface over grid position (u, v), or nothing off the drawn triangles.
bool OnSurface(const TGLMesh1& mesh, const Drawn& drawn, int cols, double u, double v,
               TVector3f& out) {
    const int rows = drawn.rows;
    const int f = std::min(int(std::floor(u)), cols - 2),
              h = std::min(int(std::floor(v)), rows - 2);
    if (u < 0 || v < 0 || f < 0 || h < 0 || u > cols - 1 || v > rows - 1) return false;
    const double s = u - f, t = v - h;
    const std::size_t quad = std::size_t(f) * std::size_t(rows) + std::size_t(h);
    const TVector3f& a = mesh.Vertices[quad].Position;
    const TVector3f& b = mesh.Vertices[quad + 1].Position;
    const TVector3f& c = mesh.Vertices[quad + std::size_t(rows)].Position;
    const TVector3f& d = mesh.Vertices[quad + std::size_t(rows) + 1].Position;
    double y = 0;
    if (s + t <= 1) {
        if (!drawn.first[quad]) return false;
        y = a.Y + s * (double(c.Y) - a.Y) + t * (double(b.Y) - a.Y);
    } else {
        if (!drawn.last[quad]) return false;
        y = d.Y + (1 - s) * (double(b.Y) - d.Y) + (1 - t) * (double(c.Y) - d.Y);
    }
    out.X = static_cast<float>(a.X + s * (double(c.X) - a.X));
    out.Y = static_cast<float>(y + Lift);
    out.Z = static_cast<float>(a.Z + t * (double(b.Z) - a.Z));
    return true;
}

} // namespace

void BakeCellFactor(TGLMesh1& mesh, int cols, int rows, int width, int height,
                    const std::vector<float>& factor) {
    if (width <= 0 || height <= 0 || cols <= 0 || rows <= 0 ||
        factor.size() != std::size_t(width) * std::size_t(height))
        return;
    const double spacingX = double(width) / cols, spacingY = double(height) / rows;
    for (TMeshVertex& v : mesh.Vertices) {
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        CellSpan(double(v.TexCoord.U) * width, spacingX, width, x0, x1);
        CellSpan(double(v.TexCoord.V) * height, spacingY, height, y0, y1);
        double sum = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                sum += factor[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        const double mean = sum / (double(x1 - x0 + 1) * double(y1 - y0 + 1));
        v.Color.R = static_cast<float>(v.Color.R * mean);
        v.Color.G = static_cast<float>(v.Color.G * mean);
        v.Color.B = static_cast<float>(v.Color.B * mean);
    }
}

TContourLines LayContours(const TGLMesh1& mesh, int cols, int rows, int width, int height,
                          const std::vector<ContourSegment>& segments, int every) {
    TContourLines lines;
    if (cols < 2 || rows < 2 || width <= 0 || height <= 0 ||
        mesh.Vertices.size() != std::size_t(cols) * std::size_t(rows))
        return lines;
    const Drawn drawn(mesh, cols, rows);
    // Grid positions per cell: the sample of grid point j stands at cell j x width / cols.
    const double perX = double(cols) / width, perY = double(rows) / height;
    for (const ContourSegment& segment : segments) {
        std::vector<TVector3f>& out =
            every > 0 && segment.level % every == 0 ? lines.thick : lines.thin;
        const double u0 = segment.x0 * perX, v0 = segment.y0 * perY;
        const double du = segment.x1 * perX - u0, dv = segment.y1 * perY - v0;
        // Pieces of at most half a grid spacing, so that a line over a cell wider than the
        // grid's quads follows their folds.
        const int pieces = std::max(1, int(std::ceil(2 * std::hypot(du, dv))));
        TVector3f from, to;
        bool hasFrom = OnSurface(mesh, drawn, cols, u0, v0, from);
        for (int p = 1; p <= pieces; ++p) {
            const double r = double(p) / pieces;
            const bool hasTo = OnSurface(mesh, drawn, cols, u0 + r * du, v0 + r * dv, to);
            if (hasFrom && hasTo) {
                out.push_back(from);
                out.push_back(to);
            }
            from = to;
            hasFrom = hasTo;
        }
    }
    return lines;
}

void DrawContours(const TContourLines& lines) {
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    GLfloat width = 1;
    glGetFloatv(GL_LINE_WIDTH, &width);
    glDisable(GL_LIGHTING);
    glColor3f(0.12f, 0.1f, 0.08f);
    const std::vector<TVector3f>* sets[2] = {&lines.thin, &lines.thick};
    for (int s = 0; s < 2; ++s) {
        if (sets[s]->empty()) continue;
        glLineWidth(s == 0 ? 1.0f : 2.0f);
        glBegin(GL_LINES);
        for (const TVector3f& p : *sets[s]) glVertex3fv(&p.X);
        glEnd();
    }
    glLineWidth(width);
    if (lighting) glEnable(GL_LIGHTING);
}

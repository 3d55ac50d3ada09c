#include "MeshCheck.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace fixture {

TMesh ParseObj(const std::string& text) {
    TMesh mesh;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v") {
            Vec3 p{};
            std::array<double, 3> c{};
            fields >> p[0] >> p[1] >> p[2] >> c[0] >> c[1] >> c[2];
            mesh.positions.push_back(p);
            mesh.colours.push_back({int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)),
                                    int(std::lround(c[2] * 255))});
        } else if (kind == "f") {
            std::array<std::int32_t, 3> t{};
            for (std::int32_t& corner : t) {
                std::string ref;
                fields >> ref;
                corner = std::stoi(ref.substr(0, ref.find('/'))) - 1;
            }
            mesh.triangles.push_back(t);
        }
    }
    return mesh;
}

TCellErrors CellErrors(const TMesh& mesh, int columns, int rows, double step,
                       const std::function<double(int column, int row)>& expectedZ) {
    TCellErrors result;
    result.worst.assign(std::size_t(columns) * std::size_t(rows), -1);
    std::vector<double> expected(result.worst.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) expected[std::size_t(r) * columns + c] = expectedZ(c, r);
    for (const auto& t : mesh.triangles) {
        const Vec3 &a = mesh.positions[std::size_t(t[0])], &b = mesh.positions[std::size_t(t[1])],
                   &cc = mesh.positions[std::size_t(t[2])];
        const double det = (b[0] - a[0]) * (cc[1] - a[1]) - (b[1] - a[1]) * (cc[0] - a[0]);
        if (det <= 0) {
            ++result.facingDown;
            continue;
        }
        const int x0 = int(std::floor(std::min({a[0], b[0], cc[0]}) / step - 0.5));
        const int x1 = int(std::ceil(std::max({a[0], b[0], cc[0]}) / step + 0.5));
        const int y0 = int(std::floor(std::min({a[1], b[1], cc[1]}) / step - 0.5));
        const int y1 = int(std::ceil(std::max({a[1], b[1], cc[1]}) / step + 0.5));
        for (int gy = std::max(0, y0); gy <= std::min(rows - 1, y1); ++gy)
            for (int gx = std::max(0, x0); gx <= std::min(columns - 1, x1); ++gx) {
                const double px = gx * step, py = gy * step;
                const double la = ((b[0] - px) * (cc[1] - py) - (b[1] - py) * (cc[0] - px)) / det;
                const double lb = ((cc[0] - px) * (a[1] - py) - (cc[1] - py) * (a[0] - px)) / det;
                const double lc = 1 - la - lb;
                if (la < -1e-6 || lb < -1e-6 || lc < -1e-6) continue;
                const std::size_t i = std::size_t(rows - 1 - gy) * columns + gx;
                const double z = la * a[2] + lb * b[2] + lc * cc[2];
                result.worst[i] = std::max(result.worst[i], std::abs(z - expected[i]));
            }
    }
    return result;
}

} // namespace fixture

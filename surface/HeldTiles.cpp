#include "surface/HeldTiles.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t heldSamples = std::int64_t(1) << 20;

struct Held {
    std::vector<SurfaceTile> tiles;
    std::size_t triangles = 0;
    void Take(SurfaceTile&& tile) {
        triangles += tile.triangles.size();
        tiles.push_back(std::move(tile));
    }
};

// The tiles of a side as the mesher lays them out (0: the field whole, one tile).
std::int64_t TilesOf(const HeightField& field, int side) {
    if (side <= 0) return 1;
    return (std::int64_t(field.width - 2) / side + 1) * (std::int64_t(field.height - 2) / side + 1);
}

// The first widening of WiderTileSize's: the least first count at which the field is not meshed
// again (a first mesh of more never is), and the side it is meshed again with just below it.
struct Widening {
    std::size_t notBelow = 0;
    int side = 0;
};

std::optional<Widening> FirstWidening(const HeightField& field, const TriangulateOptions& options) {
    const auto widens = [&](std::size_t count) {
        return WiderTileSize(field, options, count).has_value();
    };
    // The widening is for counts below a bound (a share a tile): found by halving.
    if (!widens(1)) return std::nullopt;
    std::size_t low = 1, high = 2;
    constexpr std::size_t most = std::size_t(1) << 62;
    for (; widens(high); high *= 2) {
        if (high >= most) return std::nullopt;
        low = high;
    }
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (widens(middle) ? low : high) = middle;
    }
    return Widening{high, *WiderTileSize(field, options, low)};
}

// The mesh made ahead on a thread of its own, stopped and waited for however the caller leaves.
class Ahead {
public:
    Ahead(const HeightField& field, const TriangulateOptions& options,
          const std::function<void(SurfaceTile&)>& prepare)
        : worker([this, &field, stoppable = Stoppable(options, stopped), &prepare] {
              try {
                  TriangulateTiles(
                      field, stoppable, [this](SurfaceTile&& tile) { held.Take(std::move(tile)); },
                      prepare);
              } catch (...) {
                  failure = std::current_exception();
              }
          }) {}
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    ~Ahead() { Stop(); }

    void Stop() {
        stopped.store(true);
        if (worker.joinable()) worker.join();
    }
    // The mesh, never stopped.
    Held Finished() {
        worker.join();
        if (failure) std::rethrow_exception(failure);
        return std::move(held);
    }
    std::atomic<bool> stopped{false};

private:
    static TriangulateOptions Stoppable(TriangulateOptions options, const std::atomic<bool>& flag) {
        options.stop = &flag;
        return options;
    }

    Held held;
    std::exception_ptr failure;
    std::thread worker;
};

} // namespace

bool HeldField(const HeightField& field, const TriangulateOptions& options) {
    return options.tileSize > 0 &&
           options.maxTriangles == std::numeric_limits<std::int64_t>::max() &&
           std::int64_t(field.width) * field.height <= heldSamples;
}

void TriangulateHeld(const HeightField& field, const TriangulateOptions& options,
                     const SurfaceTileSink& finished,
                     const std::function<void(SurfaceTile&)>& prepare) {
    const std::optional<Widening> widening = FirstWidening(field, options);
    const bool alongside =
        widening && WorkerThreads(options.threads) >= 2 * TilesOf(field, widening->side);
    TriangulateOptions widened = options;
    if (widening) widened.tileSize = widening->side;
    // The first mesh's tiles counted as each is made, in whatever order. The first one made
    // says whether the wider tiles are worth starting (the first tiles, as many as it, would be
    // few enough to be meshed again); the one made alongside is stopped as soon as the tiles
    // made are enough to say it is not wanted.
    std::optional<Ahead> ahead;
    std::mutex deciding;
    bool decided = !alongside;
    std::size_t made = 0;
    const std::int64_t tiles = TilesOf(field, options.tileSize);
    const auto counted = [&](SurfaceTile& tile) {
        if (prepare) prepare(tile);
        const std::lock_guard lock(deciding);
        made += tile.triangles.size();
        if (!decided && double(made) * double(tiles) < double(widening->notBelow)) {
            // Where no thread can be started (an address-space limit), the meshes are made in
            // turn.
            try {
                ahead.emplace(field, widened, prepare);
            } catch (const std::system_error&) {
            }
        }
        decided = true;
        if (ahead && made >= widening->notBelow) ahead->stopped.store(true);
    };
    Held first;
    TriangulateTiles(
        field, options, [&](SurfaceTile&& tile) { first.Take(std::move(tile)); }, counted);
    Held second;
    if (const std::optional<int> wider = WiderTileSize(field, options, first.triangles)) {
        if (ahead && *wider == widening->side && !ahead->stopped.load()) {
            second = ahead->Finished();
        } else {
            if (ahead) ahead->Stop();
            TriangulateOptions again = options;
            again.tileSize = *wider;
            TriangulateTiles(
                field, again, [&](SurfaceTile&& tile) { second.Take(std::move(tile)); }, prepare);
        }
    }
    // Nothing is meshed on while the mesh kept is handed on.
    if (ahead) ahead->Stop();
    // As Triangulate keeps it: the wider tiles only where they have fewer triangles.
    Held& kept = !second.tiles.empty() && second.triangles < first.triangles ? second : first;
    for (SurfaceTile& tile : kept.tiles) finished(std::move(tile));
}

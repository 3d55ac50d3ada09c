/*
 * Option rows for the shaded relief: shadows, sky light, contour lines and the view from above.
 * Each store writes into the run's relief settings after ReadOptionValue has checked the text
 * against the row's kind and range, so the stores cast and assign without checks of their own. The
 * stores of --sun-size and --sky-directions write their number alone and leave the shadows and sky
 * flags as they were.
 */
#include "app/OptionTable.h"

#include "relief/Relief.h"

namespace {

using Kind = TOptionKind;
using Reading = TOptionReading;
using Value = TOptionValue;

// Each row here carries this need, and NeedMessage has the text that names it to the user.
constexpr TNeeds RenderOnly = Needs({TNeed::Render});

// ReadOptionValue accepts exactly these names and lists them in its refusal. The --view store
// compares the text with "top" and takes any other name as perspective, so a third view needs a
// change in that store as well as a name here; with the name alone it would be accepted and drawn
// as perspective.
QStringList Views() {
    return {QStringLiteral("perspective"), QStringLiteral("top")};
}

// A row names only what it has; gcc 12 would warn of every member left to its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const TOptionRow Rows[] = {
    {.names = {"shadows"},
     .help = {"Тени, которые рельеф отбрасывает от света --light-az и --light-alt (включает этот "
              "свет).",
              "The shadows the relief casts from the light of --light-az and --light-alt (turns "
              "that light on)."},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value&) { r.run.relief.shadows = true; }},
    {.names = {"sun-size", nullptr, "DEG"},
     .help = {"Угловой размер солнца для теней (включает --shadows), 0–10 градусов (по "
              "умолчанию %1; 0 — резкий край тени).",
              "The sun's apparent size for the shadows, 0-10 degrees (default %1; 0 is a hard "
              "shadow edge); turns --shadows on."},
     .figures = [] { return QStringList{QString::number(DefaultSunSize)}; },
     .value = {Kind::Number, {0, 10}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.relief.sunSize = v.number; }},
    {.names = {"sky"},
     .help = {"Свет неба: каждая клетка темнее на долю неба, которую она не видит.",
              "Sky light: each cell darker by the share of the sky it does not see."},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value&) { r.run.relief.sky = true; }},
    {.names = {"sky-directions", nullptr, "N"},
     .help = {"Направлений горизонта для света неба, 1–360 (по умолчанию %1); включает --sky.",
              "Horizon directions for the sky light, 1-360 (default %1); turns --sky on."},
     .figures = [] { return QStringList{QString::number(DefaultSkyDirections)}; },
     .value = {Kind::Whole, {1, 360}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.relief.skyDirections = int(v.number); }},
    {.names = {"contours", nullptr, "STEP"},
     .help = {"Горизонтали через STEP единиц высоты карты.",
              "Contour lines every STEP of the map's height units."},
     .value = {Kind::Number, {0, 1e30, true}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.relief.contourInterval = v.number; }},
    {.names = {"contour-every", nullptr, "K"},
     .help = {"Каждая K-я горизонталь (--contours) толще, 1–1000.",
              "Every K-th contour line (--contours) thicker, 1-1000."},
     .value = {Kind::Whole, {1, 1000}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.relief.contourEvery = int(v.number); }},
    {.names = {"view", nullptr, "NAME"},
     .help = {"perspective — кадр как в окне (по умолчанию); top — карта отмывки рельефа сверху, "
              "север вверху, пиксель на клетку (или --size), OUT.tif — GeoTIFF с привязкой карты.",
              "perspective: the frame as the window draws it (default); top: the shaded-relief map "
              "from straight above, north up, a pixel per cell (or --size), OUT.tif a GeoTIFF with "
              "the map's georeference."},
     .value = {Kind::Choice, {}, Views},
     .rules = {RenderOnly},
     .store = [](Reading& r,
                 const Value& v) { r.run.relief.top = v.text == QLatin1String("top"); }},
};
#pragma GCC diagnostic pop

} // namespace

// The span points into a static array, so it stays valid for the whole run. OptionRows copies the
// rows from it into the joined table.
std::span<const TOptionRow> ReliefOptionRows() {
    return Rows;
}

/*
 * The main table of options: help, modes, frame, grid, print, raster, animation and light. A row
 * is plain data with captureless functions: ReadOptionValue checks the text by the row's value
 * field, then store writes the result into a TOptionReading, mostly into its run. The stores cast
 * without checking, so they rely on that order and on ranges that fit the target type: a Whole
 * range wider than int would gain nothing, as the text is read as an int. Help figures come from
 * the settings and defaults themselves. The two Answer rows have no store.
 */
#include "app/OptionTable.h"

#include "app/FrameOptions.h"
#include "meshio/MeshFormat.h"
#include "render/Colormap.h"
#include "render/Light.h"
#include "render/Terrain.h"

#include <cstdint>
#include <limits>

namespace {

using Kind = TOptionKind;
using Group = TOptionGroup;
using Reading = TOptionReading;
using Value = TOptionValue;

// The help's figures as the help has always written them.
template <typename... T> QStringList Figures(T... values) {
    // The strings come out in the order of the arguments, the first for %1. A floating-point value
    // gets QString::arg's general form with six significant digits, so a default of 1234567 would
    // show as 1.23457e+06. The usage errors go through ReadableNumber instead and show such a
    // number in full.
    return {QStringLiteral("%1").arg(values)...};
}

// The order is fixed by the help texts, which read "%1-%2 (default %3)". The rows that use this
// take their checked range from the same setting, so the help and the check cannot drift apart.
template <typename T> QStringList RangeAndStart(const TSetting<T>& setting) {
    return Figures(setting.min, setting.max, setting.start);
}

// Ranges beyond any sensible value, for what has no natural bound but must stay finite.
constexpr double Huge = 1e6, Tiny = 1e-6;
// For --nodata, where any finite number may mark a missing cell. ReadNumber looks for exactly
// these two bounds to say "expected a finite number"; with bounds even slightly narrower the user
// would be shown limits of some 300 digits' magnitude instead.
constexpr double Largest = std::numeric_limits<double>::max();
// A default-built command line, read for the help's figures, so a default changed in the struct
// changes the help with it. The rows reach it inside functions, which run when the figures are
// asked for and not while the constexpr table is made. Calling one from another file's static
// initialiser could come before this object is built.
const TCommandLine Defaults;
// Gives the help its default width, height and base in millimetres, in the same way.
const TPrintOptions PrintDefaults;

// Needs makes a constant set, so a row can carry several conditions at once; a plain 0, as in the
// help and mode rows, is the empty set. Each need has its own text in NeedMessage, which has to be
// extended together with TNeed.
constexpr TNeeds RenderOnly = Needs({TNeed::Render});
constexpr TNeeds ExportOnly = Needs({TNeed::Export});
// For what shapes the terrain itself and so counts for a frame and for an exported mesh: --grid,
// --relief and --z-exaggeration.
constexpr TNeeds EitherMode = Needs({TNeed::RenderOrExport});
// Two conditions for --band and --nodata: a mode that reads the map, and a map that is an
// elevation raster, since a BMP picture has neither a band to choose nor missing cells.
constexpr TNeeds ElevationOnly = Needs({TNeed::RenderOrExport, TNeed::ElevationMap});

// The thinnest base taken: a micrometre, a fiftieth of a printer's finest layer, and a wall of
// that height still has an area and a normal in the mesh's floats whatever the model's width
// (its lowest edge at z = 0 and its top at z = base are apart). Thinner, down to what rounds to
// 0 in a float, the walls of a solid are triangles of no area.
constexpr double MinBaseMm = 1e-3;

// A row names only what it has; gcc 12 would warn of every member left to its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr TOptionRow Rows[] = {
    {.names = {"help", "h"},
     .help = {"Показать эту справку и выйти.", "Show this help and exit."},
     .rules = {0, Group::Answer}},
    {.names = {"version", "v"},
     .help = {"Показать версию программы и выйти.", "Show the program's version and exit."},
     .rules = {0, Group::Answer}},
    {.names = {"render", nullptr, "OUT"},
     .help = {"Нарисовать кадр без окна и записать его в PNG, JPEG, BMP или WebP по расширению OUT "
              "(с --turntable — кадры).",
              "Draw a frame without a window and write it as PNG, JPEG, BMP or WebP by OUT's "
              "suffix (frames with --turntable)."},
     .value = {Kind::Text},
     .rules = {0, Group::Mode},
     .store =
         [](Reading& r, const Value& v) {
             // --render and --export write the same two fields, so after both stores just the
             // later one could be seen here. That they were given together has to be noticed from
             // the options themselves, not from the run.
             r.run.mode = TCommandLine::Mode::Render;
             r.run.output = v.text;
         }},
    {.names = {"export", nullptr, "OUT"},
     .help =
         {"Записать сетку ландшафта в файл OBJ, PLY или STL (по расширению); с параметрами печати "
          "ниже — также 3MF или GLB.",
          "Write the landscape's mesh as OBJ, PLY or STL (by the suffix); with the print options "
          "below also 3MF or GLB."},
     .value = {Kind::Text},
     .rules = {0, Group::Mode},
     .store =
         [](Reading& r, const Value& v) {
             // The output is kept as typed, with no look at its suffix. A "-" stands for standard
             // output, which has no suffix to name the format; --format supplies it.
             r.run.mode = TCommandLine::Mode::Export;
             r.run.output = v.text;
         }},
    {.names = {"size", nullptr, "WxH"},
     .help = {"Размер кадра (по умолчанию %1x%2).", "The frame's size (default %1x%2)."},
     .figures = [] { return Figures(Defaults.size.width(), Defaults.size.height()); },
     .value = {Kind::Size, {1, 16384}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.size = v.size; }},
    {.names = {"grid", nullptr, "N"},
     .help = {"Точек сетки по каждой стороне, %1–%2 (по умолчанию %3).",
              "Grid points along each side, %1-%2 (default %3)."},
     .figures = [] { return RangeAndStart(startup::Grid); },
     .value = {Kind::Whole, {startup::Grid.min, startup::Grid.max}},
     .rules = {EitherMode, Group::Grid},
     .store = [](Reading& r, const Value& v) { r.run.scene.grid = int(v.number); }},
    {.names = {"relief", nullptr, "R"},
     .help = {"Рельефность, %1–%2; больше — площе (по умолчанию %3).",
              "The relief divisor, %1-%2; larger is flatter (default %3)."},
     .figures = [] { return RangeAndStart(startup::Relief); },
     .value = {Kind::Number, {startup::Relief.min, startup::Relief.max}},
     .rules = {EitherMode, Group::Grid},
     .store = [](Reading& r, const Value& v) { r.run.scene.relief = float(v.number); }},
    {.names = {"filled"},
     .help = {"Рисовать гранями (по умолчанию линиями).",
              "Draw filled triangles (default: outlines)."},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value&) { r.run.scene.filled = true; }},
    {.names = {"smooth"},
     .help = {"Сглаженные нормали.", "Smooth normals."},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value&) { r.run.scene.smooth = true; }},
    {.names = {"lit"},
     .help = {"Включить свет.", "Turn the light on."},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value&) { r.run.scene.lit = true; }},
    {.names = {"rotx", nullptr, "DEG"},
     .help = {"Наклон в градусах (по умолчанию %1).", "The tilt in degrees (default %1)."},
     .figures = [] { return Figures(startup::Tilt); },
     .value = {Kind::Number, {-Huge, Huge}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.scene.rotX = float(v.number); }},
    {.names = {"roty", nullptr, "DEG"},
     .help = {"Поворот в градусах (по умолчанию %1).", "The spin in degrees (default %1)."},
     .figures = [] { return Figures(startup::Spin); },
     .value = {Kind::Number, {-Huge, Huge}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.scene.rotY = float(v.number); }},
    {.names = {"distance", nullptr, "D"},
     .help = {"Расстояние до камеры, %1–%2 (по умолчанию %3).",
              "The camera's distance, %1-%2 (default %3)."},
     .figures = [] { return RangeAndStart(startup::Distance); },
     .value = {Kind::Number, {startup::Distance.min, startup::Distance.max}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.scene.distance = float(v.number); }},
    {.names = {"scale", nullptr, "S"},
     .help = {"Множитель координат при экспорте (по умолчанию %1).",
              "The factor on exported coordinates (default %1)."},
     .figures = [] { return Figures(Defaults.scale); },
     .value = {Kind::Number, {Tiny, Huge}},
     .rules = {ExportOnly, Group::Grid},
     .store = [](Reading& r, const Value& v) { r.run.scale = float(v.number); }},
    {.names = {"max-error", nullptr, "E"},
     .help =
         {"Экспорт всей картинки с точностью E: ни одна точка не дальше E × высоты рельефа от "
          "поверхности, 0 < E < 1 (по умолчанию %1).",
          "Export the whole picture to within E: no pixel further than E times the relief's height "
          "from the surface, 0 < E < 1 (default %1)."},
     .figures = [] { return Figures(TPrintOptions::defaultMaxError); },
     .value = {Kind::Number, {0, 1, true}},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value& v) { r.run.print.maxError = v.number; }},
    {.names = {"triangles", nullptr, "N"},
     .help = {"Экспорт всей картинки не более чем N треугольниками поверхности.",
              "Export the whole picture in at most N triangles of surface."},
     .value = {Kind::Whole, {2, std::numeric_limits<std::int32_t>::max()}},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value& v) { r.run.print.triangles = std::int64_t(v.number); }},
    {.names = {"solid"},
     .help = {"Замкнуть поверхность в тело: стенки и плоское дно (для печати).",
              "Close the surface into a solid: walls and a flat bottom (for printing)."},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value&) { r.run.print.solid = true; }},
    {.names = {"width-mm", nullptr, "W"},
     .help = {"Ширина модели в мм (по умолчанию %1).", "The model's width in mm (default %1)."},
     .figures = [] { return Figures(PrintDefaults.widthMm); },
     .value = {Kind::Number, {1e-3, Huge}},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value& v) { r.run.print.widthMm = v.number; }},
    {.names = {"height-mm", nullptr, "H"},
     .help = {"Высота рельефа в мм от низшей точки до высшей (по умолчанию %1).",
              "The relief's height in mm, lowest to highest point (default %1)."},
     .figures = [] { return Figures(PrintDefaults.heightMm); },
     .value = {Kind::Number, {0, Huge}},
     .rules = {ExportOnly, Group::Print},
     .store =
         [](Reading& r, const Value& v) {
             r.run.print.heightMm = v.number;
             // The height has a default, so its value cannot show whether the user chose it: a
             // given height equal to the default looks the same. The flag keeps the difference,
             // which matters because --height-mm overrides --z-exaggeration. A height of 0 is
             // within the range and also counts as given.
             r.run.print.heightGiven = true;
         }},
    {.names = {"base-mm", nullptr, "B"},
     .help = {"Толщина основания под низшей точкой в мм (по умолчанию %1).",
              "The base under the lowest point in mm (default %1)."},
     .figures = [] { return Figures(PrintDefaults.baseMm); },
     .value = {Kind::Number, {0, Huge}, nullptr, MinBaseMm},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value& v) { r.run.print.baseMm = v.number; }},
    {.names = {"invert"},
     .help = {"Тёмное выше светлого (литофания).", "Darker is higher (lithophanes)."},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value&) { r.run.print.invert = true; }},
    {.names = {"format", nullptr, "FMT"},
     .help =
         {"Формат сетки для «--export -» (в стандартный вывод): %1; с параметрами печати также %2.",
          "The mesh's format for \"--export -\" (to standard output): %1; with the print options "
          "also %2."},
     .figures =
         [] {
             // The first figure is asked of the mesh writer and loses its dots, so that a suffix
             // such as .obj reads as the name --format takes. The second is written by hand, so a
             // new format for the print mesh must be added here too. The store lower-cases the
             // text, so STL and stl are one format, and the name itself is not checked in this
             // row.
             return QStringList{
                 QString::fromStdString(SupportedMeshExtensions(TMeshUnit::None)).remove(u'.'),
                 QStringLiteral("3mf, glb")};
         },
     .value = {Kind::Text},
     .rules = {Needs({TNeed::MeshToStandardOutput})},
     .store = [](Reading& r, const Value& v) { r.run.meshFormat = v.text.toLower(); }},
    {.names = {"z-exaggeration", nullptr, "X"},
     .help =
         {"Для карты высот с привязкой к местности: высоты в X раз крупнее масштаба карты (по "
          "умолчанию 1); --height-mm важнее.",
          "For a georeferenced elevation raster: heights X times the map's ground scale (default "
          "1); --height-mm overrides it."},
     .value = {Kind::Number, {Tiny, Huge}},
     .rules = {EitherMode},
     .store =
         [](Reading& r, const Value& v) {
             // The range starts at 1e-6, so the factor is never 0 or negative and cannot flatten
             // the heights to nothing or turn them over. DrawnGround multiplies the metres per
             // height by it.
             r.run.print.zExaggeration = v.number;
             // The default factor is 1, so an explicit 1 could not be told from none.
             // TellUnusedExaggeration reads this flag and warns about a map with no ground scale
             // even when the factor given is 1.
             r.run.print.exaggerationGiven = true;
         }},
    {.names = {"band", nullptr, "N"},
     .help = {"Канал растра высот (не BMP), считая с 1 (по умолчанию 1).",
              "The elevation raster's (not a BMP's) band, from 1 (default 1)."},
     .value = {Kind::Whole, {1, 65535}},
     .rules = {ElevationOnly},
     .store = [](Reading& r, const Value& v) { r.run.band = int(v.number); }},
    {.names = {"nodata", nullptr, "V"},
     .help =
         {"Значение растра высот, которым помечены клетки без высоты (вместо его собственного).",
          "The elevation raster's value that marks cells with no height (instead of its own)."},
     .value = {Kind::Number, {-Largest, Largest}},
     .rules = {ElevationOnly},
     .store = [](Reading& r, const Value& v) { r.run.nodata = v.number; }},
    {.names = {"turntable", nullptr, "N"},
     .help =
         {"Нарисовать N кадров (%1–%2) полного оборота вокруг вертикали от --roty: OUT с номером "
          "кадра (кадр-%03d.png, .jpg) — файл на кадр с 0, OUT.webp — одна зацикленная анимация "
          "WebP.",
          "Draw N frames (%1-%2) of a whole turn about the vertical from --roty: OUT with a frame "
          "number (frame-%03d.png, .jpg) writes a file a frame from 0, OUT.webp one looping WebP "
          "animation."},
     .figures = [] { return Figures(MinTurntableFrames, MaxTurntableFrames); },
     .value = {Kind::Whole, {MinTurntableFrames, MaxTurntableFrames}},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.frames.turntable = int(v.number); }},
    {.names = {"fps", nullptr, "F"},
     .help = {"Кадров в секунду анимации WebP (по умолчанию 24).",
              "Frames per second of a WebP animation (default 24)."},
     .value = {Kind::Number, {MinFps, MaxFps}},
     .rules = {Needs({TNeed::Render, TNeed::Turntable, TNeed::WebpAnimation})},
     .store = [](Reading& r, const Value& v) { r.run.frames.fps = v.number; }},
    {.names = {"quality", nullptr, "Q"},
     .help = {"Качество 0–100 для WebP с потерями и JPEG (по умолчанию WebP без потерь).",
              "Quality 0-100 for lossy WebP and JPEG (default: lossless WebP)."},
     .value = {Kind::Whole, {0, 100}},
     .rules = {Needs({TNeed::Render, TNeed::LossyFrames})},
     .store = [](Reading& r, const Value& v) { r.run.frames.quality = int(v.number); }},
    {.names = {"png-level", nullptr, "L"},
     .help = {"Уровень сжатия PNG 0–9 (по умолчанию %1; больше — меньше и дольше).",
              "PNG compression level 0-9 (default %1; higher is smaller and slower)."},
     .figures = [] { return Figures(DefaultPngLevel); },
     .value = {Kind::Whole, {0, 9}},
     .rules = {Needs({TNeed::Render, TNeed::PngFrames})},
     .store = [](Reading& r, const Value& v) { r.run.frames.pngLevel = int(v.number); }},
    {.names = {"colormap", nullptr, "NAME"},
     .help =
         {"Цвет по высоте из шкалы NAME вместо цвета картинки; list — список шкал.",
          "Colour by height from the ramp NAME instead of the picture's colours; list lists the "
          "ramps."},
     .value = {Kind::Choice, {}, ColormapNames},
     .rules = {RenderOnly},
     .store = [](Reading& r, const Value& v) { r.run.frames.colormap = v.text; }},
    {.names = {"light-az", nullptr, "DEG"},
     .help =
         {"Откуда светит свет, градусов по часовой от верхнего края карты (север), как в gdaldem "
          "hillshade (по умолчанию %1); включает свет.",
          "Where the light comes from, degrees clockwise from the map's top edge (north), as in "
          "gdaldem hillshade (default %1); turns the light on."},
     .figures = [] { return Figures(DefaultLightAzimuth); },
     .value = {Kind::Number, {-360, 360}},
     .rules = {RenderOnly},
     .store =
         [](Reading& r, const Value& v) {
             // The angles are kept in the reading, beside the run, because the light takes two of
             // them and the user may give one. This store leaves the altitude at whatever the
             // reading began with.
             r.lightAzimuth = v.number;
             // Set by either angle, so that one is enough to turn the light on. It is apart from
             // scene.lit, which --lit sets and this store does not touch.
             r.light = true;
         }},
    {.names = {"light-alt", nullptr, "DEG"},
     .help =
         {"Высота света над горизонтом, 0–90 градусов (по умолчанию %1); включает свет.",
          "The light's altitude above the horizon, 0-90 degrees (default %1); turns the light on."},
     .figures = [] { return Figures(DefaultLightAltitude); },
     .value = {Kind::Number, {0, 90}},
     .rules = {RenderOnly},
     .store =
         [](Reading& r, const Value& v) {
             // The counterpart of the azimuth's store: 0 is a light on the horizon and 90 one
             // straight overhead, both within the range. The azimuth is left alone, so the two
             // options can come in either order with the same result.
             r.lightAltitude = v.number;
             r.light = true;
         }},
};
#pragma GCC diagnostic pop

} // namespace

// The span covers a static array and stays valid for the whole run. OptionRows puts these rows
// first in the joined table, ahead of the relief, mesher and shape rows.
std::span<const TOptionRow> BaseOptionRows() {
    return Rows;
}

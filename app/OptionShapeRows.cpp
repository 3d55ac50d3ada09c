/*
 * Option rows for the print's shape, stored in the run's print.shape. Simple values are checked by
 * the row's kind and range before store runs; --tile and --lower-below take two numbers with a
 * comma, which no kind covers, so they are Text rows whose stores parse through Pair and refuse
 * bad input themselves.
 */
#include "app/OptionReading.h"
#include "app/OptionTable.h"

#include <QRegularExpression>

#include <cmath>

// The print's shape: tiles, a polygon to cut along, the sea left out or lowered.

namespace {

using Kind = TOptionKind;
using Group = TOptionGroup;
using Reading = TOptionReading;
using Value = TOptionValue;

constexpr TNeeds ExportOnly = Needs({TNeed::Export});
// For --clip, which needs a map with heights as well as an export: its store keeps the path and
// does not open the file.
constexpr TNeeds ElevationExport = Needs({TNeed::Export, TNeed::ElevationMap});
// Bounds each side of --tiles and each number of --tile, so the two must go on sharing it.
constexpr int MostTiles = 1000;

// "A,B" as two numbers, or a usage error naming the option and what it takes.
std::pair<double, double> Pair(const char* option, const QString& text, const TWords& takes) {
    const QStringList parts = text.split(u',');
    bool ok = parts.size() == 2;
    const double a = ok ? parts[0].trimmed().toDouble(&ok) : 0;
    bool second = ok;
    const double b = ok ? parts[1].trimmed().toDouble(&second) : 0;
    if (!ok || !second || !std::isfinite(a) || !std::isfinite(b))
        RefuseUsage(Say("--%1 «%2»: нужно %3", "--%1 \"%2\": takes %3")
                        .arg(QLatin1String(option), text, Say(takes)));
    return {a, b};
}

void StoreTile(Reading& r, const Value& v) {
    const TWords takes{"номер столбца и ряда плитки через запятую, считая от 1 (например 2,1)",
                       "a tile's column and row, from 1, with a comma (2,1, say)"};
    const auto [c, row] = Pair("tile", v.text, takes);
    // Pair allows fractions, so wholeness is tested here: "2,1" and "2.0,1" give column 2, row 1,
    // while "1.5,1" and "0,1" are refused. The upper bound also keeps the casts to int below
    // within range.
    if (c != std::floor(c) || row != std::floor(row) || c < 1 || row < 1 || c > MostTiles ||
        row > MostTiles)
        RefuseUsage(
            Say("--tile «%1»: нужно %2", "--tile \"%1\": takes %2").arg(v.text, Say(takes)));
    r.run.print.shape.tile = std::pair{int(c), int(row)};
}

void StoreLowerBelow(Reading& r, const Value& v) {
    const TWords takes{"высоту и глубину в мм через запятую, глубина больше 0 (например 0,2)",
                       "a height and a depth in mm with a comma, the depth above 0 (0,2, say)"};
    const auto [level, mm] = Pair("lower-below", v.text, takes);
    // The height may be any finite number, below zero too; the depth must be above 0 and at most
    // 1e6 mm. "0,2" means height 0 and depth 2 mm, not 0.2.
    if (!(mm > 0) || mm > 1e6)
        RefuseUsage(Say("--lower-below «%1»: нужно %2", "--lower-below \"%1\": takes %2")
                        .arg(v.text, Say(takes)));
    r.run.print.shape.lowerBelow = std::pair{level, mm};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The stores of --tile and --lower-below can throw a usage error, unlike the plain assignments in
// the other rows.
const TOptionRow Rows[] = {
    {.names = {"tiles", nullptr, "CxR"},
     .help = {"Разрезать модель на C × R плиток, которые складываются друг с другом; имя файла с "
              "%c и %r (столбец и ряд от 1) или один 3MF, где плитки — отдельные объекты.",
              "Split the model into C x R tiles that fit together; the file's name with %c and %r "
              "(column and row from 1), or one 3MF holding the tiles as separate objects."},
     .value = {Kind::Size, {1, MostTiles}},
     .rules = {ExportOnly, Group::Print},
     .store =
         [](Reading& r, const Value& v) {
             // Width counts columns and height counts rows: 3x2 is three columns by two rows.
             r.run.print.shape.columns = v.size.width();
             r.run.print.shape.rows = v.size.height();
         }},
    {.names = {"tile", nullptr, "C,R"},
     .help = {"Записать только плитку C,R из --tiles, байт в байт как в полном наборе.",
              "Write tile C,R of --tiles alone, byte for byte as in the whole set."},
     .value = {Kind::Text},
     .rules = {ExportOnly, Group::Print},
     .store = StoreTile},
    {.names = {"tile-centered"},
     .help = {"Каждую плитку в центр её собственного стола (по умолчанию на своём месте в целом).",
              "Centre each tile on its own plate (default: placed where it fits the others)."},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value&) { r.run.print.shape.centred = true; }},
    {.names = {"clip", nullptr, "SHAPE"},
     .help = {"Вырезать модель по первому многоугольнику файла GeoJSON, KML, Shapefile или "
              "GeoPackage; клетки вне его — без высоты, стенки тела идут по контуру.",
              "Cut the model along the first polygon of a vector file (GeoJSON, KML, Shapefile, "
              "GeoPackage): cells outside it have no height; a solid's walls follow the outline."},
     .value = {Kind::Text},
     .rules = {ElevationExport, Group::Print},
     .store = [](Reading& r,
                 const Value& v) { r.run.print.shape.clipPath = v.text.toStdString(); }},
    {.names = {"below", nullptr, "V"},
     .help = {"Оставить без высоты клетки с высотой V и ниже (море).",
              "Leave out the cells at or below height V (the sea)."},
     .value = {Kind::Number, {-1e30, 1e30}},
     .rules = {ExportOnly, Group::Print},
     .store = [](Reading& r, const Value& v) { r.run.print.shape.below = v.number; }},
    {.names = {"lower-below", nullptr, "V,MM"},
     .help = {"Опустить клетки с высотой V и ниже на MM мм, чтобы берег выступал.",
              "Lower the cells at or below height V by MM mm, so that the coastline stands out."},
     .value = {Kind::Text},
     .rules = {ExportOnly, Group::Print},
     .store = StoreLowerBelow},
};
#pragma GCC diagnostic pop

} // namespace

std::span<const TOptionRow> ShapeOptionRows() {
    return Rows;
}

/*
 * Puts the libraries' English messages into Russian by looking them up in a table of regular
 * expressions. A message goes down the table until a pattern covers the whole of it; its captures,
 * such as names and figures, are then placed into that entry's Russian form, and a capture marked
 * as a message itself goes through the same lookup first. An empty result means that no entry
 * matched, and the English is used instead. A message reworded in a library needs its pattern
 * reworded here too, or it is said in English.
 */
#include "app/SaidDetail.h"

#include "app/Bilingual.h"
#include "platform/ExceptionText.h"

#include <QRegularExpression>

#include <array>
#include <new>

namespace {

// One text of the libraries: the English as a whole-line pattern, its Russian with the pattern's
// captures as %1, %2...; the captures named in nested are texts of their own, said in turn.
struct TDetail {
    // A regular expression, so a full stop, bracket or caret meant literally needs a backslash. A
    // dot does not match a line break, so a name or reason that runs over two lines is not taken
    // by .* and the message stays English.
    const char* english;
    // A placeholder is one digit, %1 to %9, in whatever order the Russian needs; %10 would be read
    // as %1 and a 0. A number above the pattern's captures leaves a gap without an error, since Qt
    // gives an empty string for a capture that is not there.
    const char* russian;
    // With a capture's bit clear its words go in as they came, without a lookup; that is right for
    // names and figures.
    unsigned nested = 0; // bit k: capture k + 1 is itself a text
};

// The value is 2: the test for %2 shifts it right by 1 and finds 1, while the test for %1 does not
// shift it and finds 0.
constexpr unsigned SecondIsText = 1U << 1U;
constexpr unsigned FirstIsText = 1U;

// clang-format off
constexpr std::array Details{
    // files/ and the modes' own writing
    TDetail{R"(Cannot write file (.*?): (.*)\.)", "Не удалось записать файл %1: %2.", SecondIsText},
    TDetail{R"(Cannot write to standard output: (.*)\.)",
            "Не удалось записать в стандартный вывод: %1.", FirstIsText},
    TDetail{"it was replaced while being opened", "его подменили, пока он открывался"},
    TDetail{"it is a block device, which is not written over",
            "это блочное устройство, поверх него не пишут"},
    TDetail{"it is not a file that can be written", "это не файл, в который можно писать"},
    TDetail{"another set of files is being written", "уже пишется другой набор файлов"},
    TDetail{"the name cannot be written as given", "имя нельзя записать так, как оно задано"},
    TDetail{"Out of memory", "Недостаточно памяти"},
    TDetail{R"(Not enough memory for frame (\d+)\.)", "Недостаточно памяти для кадра %1."},
    TDetail{"Cannot draw the frame: (.*)", "Не удалось нарисовать кадр: %1"},
    TDetail{"Cannot draw the frames: (.*)", "Не удалось нарисовать кадры: %1"},
    TDetail{"Cannot open file (.*)", "Не удалось открыть файл %1"},
    TDetail{R"(Cannot encode frame (\d+): (.*))", "Не удалось закодировать кадр %1: %2",
            SecondIsText},
    // the libraries loaded on their first use
    TDetail{R"((\S+) cannot be loaded \((.*?)\): (.*))", "не удалось загрузить %1 (%2): %3"},
    TDetail{"Bitmap image is not valid", "Файл BMP повреждён"},
    // meshio/
    TDetail{"too many triangles or vertices for the format",
            "для этого формата слишком много треугольников или вершин"},
    TDetail{"the scale must be a finite number above zero",
            "масштаб должен быть конечным числом больше нуля"},
    TDetail{"the mesh's vertex and face counts disagree with its arrays",
            "числа вершин и граней сетки не сходятся с её массивами"},
    TDetail{R"(the mesh has (\d+) (\w+) but (\d+) ([\w ]+))", "в сетке %1 %2, но %3 %4"},
    TDetail{R"((vertex|triangle) (\d+) has (.*) that is not a finite number)",
            "%1 %2: %3 — не конечное число"},
    TDetail{R"(a mesh without a unit has no true size, which a (\w+) file holds)",
            "у сетки без единицы длины нет истинного размера, а файл %1 его хранит"},
    TDetail{R"(triangle (\d+) names vertex (-?\d+) of (\d+))",
            "треугольник %1 ссылается на вершину %2 из %3"},
    TDetail{"unknown mesh file format", "неизвестный формат файла сетки"},
    TDetail{"tinygltf could not write the file", "tinygltf не смог записать файл"},
    TDetail{"the 3MF package could not be (.*)", "не удалось собрать пакет 3MF (%1)"},
    TDetail{"lib3mf could not (.*)", "lib3mf не смог выполнить действие: %1"},
    // print/ and the scale it is cut at
    TDetail{"a print needs at least 2 columns and 2 rows",
            "для печати нужно хотя бы 2 столбца и 2 строки"},
    TDetail{"the cell size must be a finite number above 0",
            "размер клетки должен быть конечным числом больше 0"},
    TDetail{"the width must be a finite number above 0",
            "ширина должна быть конечным числом больше 0"},
    TDetail{"the height exaggeration must be a finite number above 0",
            "усиление высот должно быть конечным числом больше 0"},
    TDetail{"the heights must be finite, the highest not below the lowest",
            "высоты должны быть конечными, наибольшая не ниже наименьшей"},
    TDetail{"lowering cells needs a relief above 0",
            "чтобы опустить клетки, нужен рельеф выше 0"},
    TDetail{"more tiles than the map has cells across or down",
            "плиток больше, чем клеток карты по ширине или высоте"},
    TDetail{"more tiles than cells", "плиток больше, чем клеток"},
    TDetail{"the tile asked for is not among the tiles", "заданной плитки среди плиток нет"},
    TDetail{"a solid's base must be above 0", "основание тела должно быть выше 0"},
    TDetail{"no cell of the tiles asked for keeps a height",
            "ни у одной клетки заданных плиток не осталось высоты"},
    // raster/ClipShape
    TDetail{"not a regular file on this machine", "это не обычный файл на этой машине"},
    TDetail{"not a GeoJSON, KML, Shapefile or GeoPackage file",
            "это не файл GeoJSON, KML, Shapefile или GeoPackage"},
    TDetail{"GDAL cannot read it as a vector file",
            "GDAL не может прочитать его как векторный файл"},
    TDetail{"it reads a file that is not a regular file here",
            "он читает файл, который здесь не обычный файл"},
    TDetail{"the map has no georeferencing to place a polygon on",
            "у карты нет привязки, чтобы положить на неё многоугольник"},
    TDetail{"the polygon's points cannot be taken to the map's coordinate reference system",
            "точки многоугольника нельзя перевести в систему координат карты"},
    TDetail{"the polygon has points that are not finite numbers on the map",
            "у многоугольника есть точки, которые на карте — не конечные числа"},
    TDetail{"the polygon's coordinate reference system cannot be taken to the map's",
            "систему координат многоугольника нельзя перевести в систему координат карты"},
    TDetail{"no polygon in the file", "в файле нет многоугольника"},
    TDetail{"no cell of the map lies inside the polygon",
            "ни одна клетка карты не лежит внутри многоугольника"},
    // raster/ reading, with its figures (GDAL's words in brackets are as GDAL gives them)
    TDetail{"no such file", "нет такого файла"},
    TDetail{"a folder, not a file", "это папка, а не файл"},
    TDetail{"not a regular file", "это не обычный файл"},
    TDetail{R"(not a raster GDAL can read( \(.*\))?)", "это не растр, который читает GDAL%1"},
    TDetail{"a file with no raster bands", "в файле нет каналов растра"},
    TDetail{R"(band (\d+) is not there: the raster has (\d+) bands?)",
            "канала %1 нет: каналов в растре — %2"},
    TDetail{R"(band (\d+) holds complex numbers, not heights)",
            "канал %1 хранит комплексные числа, а не высоты"},
    TDetail{R"(band (\d+) holds the colour indexes of a palette picture, not heights)",
            "канал %1 хранит номера цветов палитры, а не высоты"},
    TDetail{R"(band (\d+) is the (.+) channel of a colour picture, not heights)",
            "канал %1 — канал «%2» цветной картинки, а не высоты"},
    TDetail{R"(the cells at row (\d+), column (\d+) cannot be read( \(.*\))?)",
            "клетки в строке %1, столбце %2 не читаются%3"},
    TDetail{R"(not enough memory for (\d+) samples: read it decimated)",
            "не хватает памяти на %1 отсчётов: читайте карту с прореживанием"},
    TDetail{R"(not enough memory for one block of the raster, (\d+) x (\d+) cells \((\d+) MiB\), )"
            R"(beside its (\d+) samples)",
            "не хватает памяти на один блок растра, %1 × %2 клеток (%3 МиБ), сверх его %4 отсчётов"},
    TDetail{"the decimation must be a whole number, 1 or more",
            "прореживание должно быть целым числом, 1 или больше"},
    TDetail{"the largest sample count must not be below 0",
            "наибольшее число отсчётов не должно быть меньше 0"},
    TDetail{"a height field needs at least 4 samples", "для поля высот нужно хотя бы 4 отсчёта"},
    TDetail{R"(the raster has more than 2\^31 samples: read it decimated)",
            "в растре больше 2^31 отсчётов: читайте его с прореживанием"},
    TDetail{R"(all (\d+) cells are nodata: there is no height to show)",
            "все клетки (%1) — nodata: показать нечего"},
    // raster/ texts a mode says as they are
    TDetail{"the picture's size does not match its pixels",
            "размер картинки не сходится с её пикселями"},
    TDetail{"GDAL has no GeoTIFF writer( \\(.*\\))?", "в GDAL нет записи GeoTIFF%1"},
    TDetail{"cannot make the GeoTIFF( \\(.*\\))?", "не удалось создать GeoTIFF%1"},
    TDetail{"cannot write the GeoTIFF( \\(.*\\))?", "не удалось записать GeoTIFF%1"},
    TDetail{"the raster has no ground scale: no geotransform or no coordinate reference system "
            "in metres or degrees",
            "у растра нет масштаба на местности: нет геопреобразования или системы координат в "
            "метрах или градусах"},
    TDetail{R"lit(the heights' unit "(.*)" is not a known length)lit",
            "единица высот «%1» — не известная единица длины"},
    TDetail{"heights are quantised to 8 or 16 bits", "высоты квантуются до 8 или 16 бит"},
    // surface/
    TDetail{"the height field is narrower than 2 samples", "поле высот уже 2 отсчётов"},
    TDetail{"the picture is narrower than 2 samples", "картинка уже 2 отсчётов"},
    TDetail{"a surface needs at least 2 triangles", "для поверхности нужно хотя бы 2 треугольника"},
    TDetail{"the height field has more than 2\\^31 samples", "в поле высот больше 2^31 отсчётов"},
    TDetail{"the height field's size disagrees with its samples",
            "размер поля высот не сходится с его отсчётами"},
    TDetail{"the largest error must be a finite number, 0 or more",
            "наибольшая ошибка должна быть конечным числом, 0 или больше"},
    TDetail{"the height field has a sample that is not finite or is beyond 1e30",
            "в поле высот есть отсчёт — не конечное число или больше 1e30 по модулю"},
    TDetail{"the mask's size is not the mesh's", "размер маски не равен размеру сетки"},
    TDetail{"the print's width must be above 0, its relief and base 0 or more",
            "ширина печати должна быть больше 0, её рельеф и основание — 0 или больше"},
};
// clang-format on

} // namespace

// The first entry that matches decides, so a narrow pattern has to stand above a wider one that
// would also take its text. Nested captures are looked up by a call to itself, which ends because
// the fixed words around such a capture make it shorter than the text it came from. For example,
// "Cannot write file a.stl: Out of memory." gives the captures "a.stl", kept as it is, and "Out of
// memory", which is marked as a text and comes back in Russian.
QString RussianDetail(const QString& english) {
    for (const TDetail& detail : Details) {
        // Anchoring makes the pattern cover the whole text, so "not a regular file" does not take
        // "not a regular file on this machine", which has an entry of its own. It adds no capture
        // group, so the captures keep their numbers.
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QString::fromUtf8(detail.english)));
        const QRegularExpressionMatch match = pattern.match(english);
        if (!match.hasMatch()) continue;
        // The captures go in at one pass, so a name that holds "%2" is kept as it is.
        const QString form = QString::fromUtf8(detail.russian);
        QString russian;
        // For "band 4 is not there: the raster has 3 bands" the walk puts 4 in place of %1 and 3
        // in place of %2, and copies the rest.
        for (qsizetype i = 0; i < form.size(); ++i) {
            // k is the capture's number, or -1 where this is no percent sign or no digit follows.
            // The size is tested before the next character is read, as a percent sign may be the
            // last one.
            const int k = form[i] == u'%' && i + 1 < form.size() ? form[i + 1].digitValue() : -1;
            // %0 counts as plain text too: capture 0 would be the whole English message.
            if (k < 1) {
                russian += form[i];
                continue;
            }
            // An optional group that took no part, such as GDAL's words in brackets, comes back
            // empty, and its placeholder then leaves nothing behind.
            const QString part = match.captured(k);
            // Captures count from 1 and bits from 0; k is 1 to 9 here, so the shift stays within 0
            // to 8.
            const QString said =
                (detail.nested >> unsigned(k - 1)) & 1U ? RussianDetail(part) : part;
            // A nested text the table does not know, such as the C library's own words, goes in as
            // it came: a Russian line ending in English is kept rather than one without its
            // reason.
            russian += said.isEmpty() ? part : said;
            // Moves from the percent sign to the digit; the loop's own step then leaves the
            // placeholder behind.
            ++i;
        }
        return russian;
    }
    // Empty can stand for "not known" because each Russian form has words of its own, so a match
    // does not come out empty.
    return {};
}

QString SaidDetail(const QString& english) {
    const QString russian = RussianDetail(english);
    // There is no pair to choose from, so the English goes out in a Russian locale as well.
    if (russian.isEmpty()) return english;
    // Both UTF-8 arrays are temporaries that live until this statement ends, which covers the
    // call.
    return Say(russian.toUtf8().constData(), english.toUtf8().constData());
}

// The lookup sees the exception's text whole, so words added before or after a known message make
// it unknown, unless an entry allows for them.
QString SaidError(const std::exception& error) {
    return SaidDetail(ExceptionText(error));
}

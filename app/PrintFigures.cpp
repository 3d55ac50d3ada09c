/*
 * Turns a print's numbers and its current stage into short phrases in the user's language,
 * rounding each figure the same way before it goes into a text.
 */
#include "app/PrintFigures.h"

#include "app/Bilingual.h"

namespace {

// Four significant digits, not four decimals: 12.3456 becomes "12.35", and 12346 becomes
// "1.235e+04".
QString Figure(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

QString StageText(PrintStage stage) {
    switch (stage) {
    case PrintStage::Meshing:
        return Say("построение сетки", "meshing");
    case PrintStage::Measuring:
        return Say("измерение ошибки", "measuring the error");
    case PrintStage::Encoding:
        return Say("кодирование файла", "encoding the file");
    }
    // Reached by a value that none of the cases names; the text is then empty.
    return {};
}

QString ReadingText() {
    return Say("чтение карты", "reading the map");
}

QString WritingText() {
    return Say("запись файла", "writing the file");
}

QString ExtentText(const PrintResult& result, std::size_t fileBytes) {
    const auto& e = result.extentMm;
    // MiB from exactly 1 MiB up: 1572864 bytes read as 1.5 MiB, 524288 as 512 KiB.
    const bool large = fileBytes >= 1024 * 1024;
    const double size = double(fileBytes) / (large ? 1024.0 * 1024.0 : 1024.0);
    return (large ? Say("; модель %1 × %2 × %3 мм, файл %4 МиБ",
                        "; print %1 x %2 x %3 mm, file %4 MiB")
                  : Say("; модель %1 × %2 × %3 мм, файл %4 КиБ",
                        "; print %1 x %2 x %3 mm, file %4 KiB"))
        .arg(Figure(e[0]), Figure(e[1]), Figure(e[2]), Figure(size));
}

std::optional<QString> ReliefWarning(const PrintResult& result) {
    const double width = result.extentMm[0];
    // Either limit is enough, and both are strict: on a width of 100 mm a relief of 500 mm passes
    // and 501 warns, while on 300 mm 1001 warns by the second limit. A NaN relief fails both
    // comparisons, so it gives no warning.
    if (!(result.reliefMm > 5 * width) && !(result.reliefMm > 1000)) return std::nullopt;
    return Say("внимание: рельеф %1 мм при ширине %2 мм — больше пяти ширин или 1 м; если высоты "
               "карты не в метрах, задайте высоту рельефа --height-mm",
               "warning: the relief is %1 mm on a width of %2 mm, over five times the width or "
               "1 m; if the map's heights are not in metres, set the relief with --height-mm")
        .arg(Figure(result.reliefMm), Figure(width));
}

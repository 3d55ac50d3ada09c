/*
 * Holds the command line's texts in Russian and English and finds them by number: Message indexes
 * the table with a TMessage and lets Say choose the language, and NeedMessage works out the number
 * from a TNeed. The texts are tied to their enumerators by position alone, so a text and its
 * enumerator have to be added, moved or removed together.
 */
#include "app/OptionTable.h"

#include <array>

namespace {

// Indexed by TMessage.
constexpr std::array<TWords, std::size_t(TMessage::Count)> Messages{{
    {"Koberan 3D Landscape: открывает картинку BMP или растр высот как карту высот и "
     "показывает её объёмным ландшафтом.\nБез параметров открывает окно с картой «%1» из "
     "рабочей папки.",
     "Koberan 3D Landscape: opens a BMP picture or an elevation raster as a height map and "
     "shows it as a 3-D landscape.\nWithout arguments it opens its window on \"%1\" in the "
     "working folder."},
    {"Карта высот: картинка BMP или растр высот, который читает GDAL (по умолчанию «%1» в "
     "рабочей папке).",
     "The height map: a BMP picture or an elevation raster GDAL reads (default \"%1\" in the "
     "working folder)."},
    {"Использование: %1 [параметры] [ФАЙЛ]", "Usage: %1 [options] [FILE]"},
    {"\nПодробнее: %1 --help", "\nMore: %1 --help"},
    {"\nПараметры:\n", "\nOptions:\n"},
    {"\nАргументы:\n", "\nArguments:\n"},
    {"неизвестный параметр «%1%2»", "unknown option \"%1%2\""},
    {"лишний аргумент «%1»: можно открыть только один файл",
     "extra argument \"%1\": only one file can be opened"},
    {"--render и --export нельзя задать вместе", "--render and --export cannot be given together"},
    {"не задан файл для записи", "no file to write is given"},
    {"--%1 действует только с --render", "--%1 works only with --render"},
    {"--%1 действует только с --render или --export", "--%1 works only with --render or --export"},
    {"--%1 действует только с --export", "--%1 works only with --export"},
    {"--%1 действует только с «--export -»", "--%1 works only with \"--export -\""},
    {"--%1 действует только с --turntable", "--%1 works only with --turntable"},
    {"--%1 действует только с анимацией .webp", "--%1 works only with a .webp animation"},
    {"--%1 действует только с кадрами .webp или .jpg", "--%1 works only with .webp or .jpg frames"},
    {"--%1 действует только с кадрами .png", "--%1 works only with .png frames"},
    {"--%1 действует только с растром высот, не с картинкой BMP",
     "--%1 works only with an elevation raster, not a BMP picture"},
    {"--%1 относится к экспорту сетки, его нельзя задать вместе с --%2",
     "--%1 belongs to the grid export; it cannot be given with --%2"},
    {"--export -: формат задаётся параметром --format: %1",
     "--export -: give the format with --format: %1"},
    {"--%1: ожидается %2 от %3 до %4, задано «%5»",
     "--%1: expected %2 from %3 to %4, given \"%5\""},
    {"целое число", "a whole number"},
    {"число", "a number"},
    {"--%1: ожидается число больше %2 и меньше %3, задано «%4»",
     "--%1: expected a number greater than %2 and less than %3, given \"%4\""},
    {"--%1: ожидается ШИРИНАxВЫСОТА от %2x%2 до %3x%3, задано «%4»",
     "--%1: expected WIDTHxHEIGHT from %2x%2 to %3x%3, given \"%4\""},
    {"--%1: нет шкалы «%2»; есть %3", "--%1: no ramp \"%2\"; there are %3"},
    {"--base-mm: у тела основание должно быть толще 0 мм, задано «%1»",
     "--base-mm: a solid needs a base above 0 mm, given \"%1\""},
    {"--render: «%1»: формат задаётся расширением: .png, .jpg, .bmp или .webp",
     "--render: \"%1\": the format is named by the suffix: .png, .jpg, .bmp or .webp"},
    {"--turntable: «%1» — ожидается имя с номером кадра (.png, .jpg, .bmp) или .webp",
     "--turntable: \"%1\": expected a name with a frame number (.png, .jpg, .bmp) or .webp"},
    {"--turntable: в имени «%1» нет номера кадра (например кадр-%03d.%2)",
     "--turntable: the name \"%1\" has no frame number (e.g. frame-%03d.%2)"},
    {"--%1 задан дважды: каждый параметр задаётся один раз",
     "--%1 is given twice: each option is given once"},
    {"--%1: ожидается конечное число, задано «%2»", "--%1: expected a finite number, given \"%2\""},
    {"--%1: ожидается 0 или не меньше %2, задано «%3»",
     "--%1: expected 0 or at least %2, given \"%3\""},
    {"--export: «%1» — сетку без параметров печати можно записать только как %2",
     "--export: \"%1\": the grid's mesh is written only as %2"},
    {"--export: «%1» — сетку для печати можно записать только как %2",
     "--export: \"%1\": the print mesh is written only as %2"},
    {"--format %1: сетку без параметров печати можно записать как %2",
     "--format %1: the grid's mesh is written as %2"},
    {"--size: кадр %1 — не больше %2 пикселей по стороне, задано «%3»",
     "--size: a %1 frame is at most %2 pixels a side, given \"%3\""},
    {"--export: «%1» — %2 пишется только из сетки для печати: задайте один из её параметров (%3) "
     "или запишите сетку как %4",
     "--export: \"%1\": %2 is written only from the print mesh: give one of its options (%3), "
     "or write the grid's mesh as %4"},
    {"--format %1: этот формат пишется только из сетки для печати: задайте один из её параметров "
     "(%2) или формат сетки: %3",
     "--format %1: this format is written only from the print mesh: give one of its options (%2), "
     "or a grid format: %3"},
}};
// An array given fewer texts than TMessage::Count fills the rest with null pointers, so a missing
// text shows as a null last entry and stops the build; one text too many does not compile either.
// The check counts but does not compare: two texts swapped in the table still pass and would then
// be said for each other's case.
static_assert(Messages.back().russian != nullptr, "a text for every message");

} // namespace

// The text comes back with its markers unfilled, for the caller's QString::arg, and both languages
// must use the same markers. A repeated marker, as in "%2x%2", takes one value in both places.
// QString::arg also reads the "%03" of the "frame-%03d" example as marker 3, so that text must be
// given two values and no third.
QString Message(TMessage message) {
    return Say(Messages[std::size_t(message)]);
}

// The number is that of OnlyWithRender plus the need's own, so the "works only with" texts must
// stand in TNeed's order with no other text between them. A need added to the enum without its
// text in the same place would shift the ones after it and give the user the wrong reason, with no
// error when building. Each text of that run takes the option's name as %1.
QString NeedMessage(TNeed need) {
    return Message(TMessage(int(TMessage::OnlyWithRender) + int(need)));
}

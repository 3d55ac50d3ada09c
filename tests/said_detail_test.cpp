// The Russian of the libraries' English lines: each text's figures and names carried over, a
// reason inside a line said in turn, and a text not known here left to its English.

#include "app/SaidDetail.h"

#include <gtest/gtest.h>

namespace {

struct DetailCase {
    const char* name;
    const char* english;
    const char* russian; // empty: not known here
};

const DetailCase DetailCases[] = {
    // the reason inside the writing line is said in turn, the path kept as it is
    {"WritingWithAKnownReason",
     "Cannot write file out/o.stl: too many triangles or vertices for the format.",
     "Не удалось записать файл out/o.stl: для этого формата слишком много треугольников или "
     "вершин."},
    // the C library's words stay its own
    {"WritingWithTheSystemsReason", "Cannot write file o.stl: No space left on device.",
     "Не удалось записать файл o.stl: No space left on device."},
    // a name holding "%2" is not read as a place for a capture
    {"NameWithAPlaceholder", "Cannot write file %2.stl: it is not a file that can be written.",
     "Не удалось записать файл %2.stl: это не файл, в который можно писать."},
    {"BandWithItsFigures", "band 12 is not there: the raster has 3 bands",
     "канала 12 нет: каналов в растре — 3"},
    {"OneBand", "band 2 is not there: the raster has 1 band", "канала 2 нет: каналов в растре — 1"},
    {"ColourChannel", "band 1 is the red channel of a colour picture, not heights",
     "канал 1 — канал «red» цветной картинки, а не высоты"},
    // GDAL's words in brackets stay as GDAL gives them
    {"CellsWithGdalsWords", "the cells at row 256, column 0 cannot be read (TIFFReadTile failed)",
     "клетки в строке 256, столбце 0 не читаются (TIFFReadTile failed)"},
    {"CellsWithoutGdalsWords", "the cells at row 0, column 512 cannot be read",
     "клетки в строке 0, столбце 512 не читаются"},
    {"BlockOfTheRaster",
     "not enough memory for one block of the raster, 512 x 512 cells (2 MiB), beside its 100 "
     "samples",
     "не хватает памяти на один блок растра, 512 × 512 клеток (2 МиБ), сверх его 100 отсчётов"},
    {"MeshCounts", "the mesh has 4 positions but 3 colours", "в сетке 4 positions, но 3 colours"},
    {"TriangleNamesAVertex", "triangle 7 names vertex -1 of 9",
     "треугольник 7 ссылается на вершину -1 из 9"},
    {"UnitOfHeights", "the heights' unit \"furlong\" is not a known length",
     "единица высот «furlong» — не известная единица длины"},
    // a library that cannot be loaded, inside the writing line and inside a frame's: the
    // loader's own words stay as it gives them, brackets and colons included
    {"LibraryNotLoaded",
     "Cannot write file o.3mf: lib3mf cannot be loaded (lib3MF.so.1): /x/lib3MF.so.1: file too "
     "short.",
     "Не удалось записать файл o.3mf: не удалось загрузить lib3mf (lib3MF.so.1): "
     "/x/lib3MF.so.1: file too short."},
    {"FrameLibraryNotLoaded",
     "Cannot encode frame 3: libwebp cannot be loaded (libwebp.so.7): libwebp.so.7: cannot open "
     "shared object file (No such file)",
     "Не удалось закодировать кадр 3: не удалось загрузить libwebp (libwebp.so.7): "
     "libwebp.so.7: cannot open shared object file (No such file)"},
    // a text only begun or only ended like a known one is not that text
    {"KnownTextWithMore", "no polygon in the file, nor a line", ""},
    {"KnownTextInside", "why: no polygon in the file", ""},
    {"UnknownText", "GDAL could not do it", ""},
};

TEST(SaidDetailTest, RussianKeepsTheFiguresAndNames) {
    for (const DetailCase& c : DetailCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RussianDetail(QString::fromUtf8(c.english)), QString::fromUtf8(c.russian));
    }
}

} // namespace

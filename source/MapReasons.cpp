#include "source/MapReasons.h"

#include "raster/Raster.h"
#include "source/HeightSource.h"

const char* RussianReason(const RasterError& error) {
    switch (error.kind) {
    case RasterError::Kind::CannotOpen:
        return "файл нельзя открыть";
    case RasterError::Kind::NotARaster:
        return "это не растр, который читает GDAL";
    case RasterError::Kind::NoSuchBand:
        return "в растре нет такого канала";
    case RasterError::Kind::NotHeights:
        return "канал растра — не высоты (комплексные числа или цвет картинки)";
    case RasterError::Kind::AllNodata:
        return "ни у одной клетки нет высоты";
    case RasterError::Kind::ReadFailed:
        return "растр не удалось дочитать";
    case RasterError::Kind::BadRequest:
        return "недопустимые параметры чтения";
    }
    return "";
}

const char* RussianReason(const MapError& error) {
    switch (error.kind) {
    case MapError::Kind::HeightsOutOfRange:
        return "высоты карты — не конечные числа или больше 10^30 по модулю (после масштаба и "
               "смещения канала): из них не построить ландшафт";
    case MapError::Kind::ValuesOutOfRange:
        return "значения карты вне диапазона, в котором читаются высоты (до 3.4e+38 по "
               "модулю): ни у одной клетки нет высоты";
    }
    return "";
}

std::span<const char* const> ElevationSuffixes() {
    // GeoTIFF, 16-bit PNG, SRTM, ASCII grids, USGS and DTED models, virtual rasters and
    // GeoPackages, then the terrain formats of the kept drivers (BT, HF2, Leveller and Terragen,
    // Surfer and SAGA grids, GTX, ISG, SIGDEM, XYZ).
    static const char* const suffixes[] = {"tif", "tiff", "png",  "hgt",  "asc", "dem",    "dt0",
                                           "dt1", "dt2",  "vrt",  "gpkg", "bt",  "hf2",    "hfz",
                                           "ter", "grd",  "sdat", "gtx",  "isg", "sigdem", "xyz"};
    return suffixes;
}

/*
 * Settles the relief settings that depend on more than one option, once the values have been read
 * into the run. FinishRelief asks the parser which options were given, because a stored value
 * cannot tell a default from a typed one.
 */
#include "app/ReliefCommandLine.h"

#include "app/Bilingual.h"
#include "app/OptionReading.h"

#include <QFileInfo>

namespace {

bool Given(const QCommandLineParser& parser, const char* name) {
    return parser.isSet(QString::fromLatin1(name));
}

} // namespace

bool TopViewGeoTiff(const QCommandLineParser& parser, const QString& output) {
    // Only the part after the last dot counts, in either case: "map.TIF" passes, "map.tif.png"
    // does not.
    const QString suffix = QFileInfo(output).suffix().toLower();
    return parser.isSet(QStringLiteral("view")) &&
           parser.value(QStringLiteral("view")) == QLatin1String("top") &&
           (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"));
}

void FinishRelief(const QCommandLineParser& parser, const TOptionReading& reading,
                  TCommandLine& run) {
    TReliefOptions& relief = run.relief;
    // The sun's size is the shadows', the directions the sky's, as a placed light is a light.
    relief.shadows = relief.shadows || Given(parser, "sun-size");
    relief.sky = relief.sky || Given(parser, "sky-directions");
    relief.everyUnused = Given(parser, "contour-every") && !Given(parser, "contours");
    if (relief.top && Given(parser, "turntable"))
        RefuseUsage(Say("--view top — одна карта сверху, без --turntable",
                        "--view top is one map from above, not a --turntable"));
    relief.sizeGiven = Given(parser, "size");
    // run.output must be filled in before this call.
    relief.geoTiff = TopViewGeoTiff(parser, run.output);
    relief.azimuth = reading.lightAzimuth;
    relief.altitude = reading.lightAltitude;
    // The GL light is the sun that casts the shadows.
    if (relief.shadows && !run.frames.light) {
        run.frames.light = LightDirection(reading.lightAzimuth, reading.lightAltitude);
        run.scene.lit = true;
    }
}

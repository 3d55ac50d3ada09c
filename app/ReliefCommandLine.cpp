#include "app/ReliefCommandLine.h"

#include "app/Bilingual.h"
#include "app/OptionReading.h"

#include <QFileInfo>

namespace {

bool Given(const QCommandLineParser& parser, const char* name) {
    return parser.isSet(QString::fromLatin1(name));
}

// An option given without the one it refines.
void NeedsOption(const QCommandLineParser& parser, const char* option, const char* needed) {
    if (Given(parser, option) && !Given(parser, needed))
        RefuseUsage(Say("--%1 работает только с --%2", "--%1 works only with --%2")
                        .arg(QString::fromLatin1(option), QString::fromLatin1(needed)));
}

} // namespace

bool TopViewGeoTiff(const QCommandLineParser& parser, const QString& output) {
    const QString suffix = QFileInfo(output).suffix().toLower();
    return parser.isSet(QStringLiteral("view")) &&
           parser.value(QStringLiteral("view")) == QLatin1String("top") &&
           (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"));
}

void FinishRelief(const QCommandLineParser& parser, const TOptionReading& reading,
                  TCommandLine& run) {
    NeedsOption(parser, "sun-size", "shadows");
    NeedsOption(parser, "sky-directions", "sky");
    NeedsOption(parser, "contour-every", "contours");
    TReliefOptions& relief = run.relief;
    if (relief.top && Given(parser, "turntable"))
        RefuseUsage(Say("--view top — одна карта сверху, без --turntable",
                        "--view top is one map from above, not a --turntable"));
    relief.sizeGiven = Given(parser, "size");
    relief.geoTiff = TopViewGeoTiff(parser, run.output);
    relief.azimuth = reading.lightAzimuth;
    relief.altitude = reading.lightAltitude;
    // The GL light is the sun that casts the shadows.
    if (relief.shadows && !run.frames.light) {
        run.frames.light = LightDirection(reading.lightAzimuth, reading.lightAltitude);
        run.scene.lit = true;
    }
}

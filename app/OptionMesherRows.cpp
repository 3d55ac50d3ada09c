/*
 * Two option rows for the print mesher, whose stores write the thread count and the quiet flag
 * into the run's print options. They reach the parser through MesherOptionRows, which OptionRows
 * joins to the other tables.
 */
#include "app/OptionTable.h"

// The print mesher's options: how many threads it takes, and whether it says how far it is.

namespace {

using Kind = TOptionKind;
using Reading = TOptionReading;
using Value = TOptionValue;

constexpr TNeeds ExportOnly = Needs({TNeed::Export});

// The range 1 to 4096 is checked before store runs, so the cast to int cannot overflow. Unlike the
// shape rows, these name no group.
const TOptionRow rows[] = {
    {.names = {"threads", nullptr, "N"},
     .help = {"Строить сетку модели в N потоков (по умолчанию — по числу доступных процессу "
              "процессоров); файл от этого не зависит.",
              "Mesh the print on N threads (default: as many as the CPUs the process may use); "
              "the file does not depend on it."},
     .value = {Kind::Whole, {1, 4096}},
     .rules = {ExportOnly},
     .store = [](Reading& r, const Value& v) { r.run.print.threads = int(v.number); }},
    {.names = {"quiet"},
     .help = {"Не показывать ход долгой работы (на терминале он показан, если она длится "
              "дольше секунды).",
              "Show no progress of long work (on a terminal it is shown once the work takes "
              "over a second)."},
     .value = {},
     .rules = {ExportOnly},
     .store = [](Reading& r, const Value&) { r.run.print.quiet = true; }},
};

} // namespace

std::span<const TOptionRow> MesherOptionRows() {
    return rows;
}

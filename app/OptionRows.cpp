/*
 * Joins the base, relief, mesher and shape rows, in that order, into one table built on the first
 * call and kept.
 */
#include "app/OptionTable.h"

#include <vector>

std::span<const TOptionRow> OptionRows() {
    static const std::vector<TOptionRow> all = [] {
        std::vector<TOptionRow> rows;
        for (const std::span<const TOptionRow> feature :
             {BaseOptionRows(), ReliefOptionRows(), MesherOptionRows(), ShapeOptionRows()})
            rows.insert(rows.end(), feature.begin(), feature.end());
        return rows;
    }();
    return all;
}

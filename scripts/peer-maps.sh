#!/usr/bin/env bash
# Makes the real elevation models the mesher is compared on, from Debian's packages: matplotlib's
# Jacksboro fault and topobathy samples (python-matplotlib-data, read with python3-numpy) and R's
# volcano (r-base-core), each as a Float32 GeoTIFF at its own size and upsampled by GDAL's cubic
# resampling to 4096 x 4096 and 8192 x 8192.
#   bash scripts/peer-maps.sh OUT_DIR
set -euo pipefail
out=${1:?usage: peer-maps.sh OUT_DIR}
mkdir -p "$out"
samples=/usr/share/matplotlib/mpl-data/sample_data
/usr/bin/python3 - "$samples" "$out" <<'PY'
import sys
import numpy as np
from osgeo import gdal
samples, out = sys.argv[1], sys.argv[2]
def write(name, z, cell):
    rows, cols = z.shape
    d = gdal.GetDriverByName('GTiff').Create(f'{out}/{name}.tif', cols, rows, 1, gdal.GDT_Float32)
    d.SetGeoTransform((0, cell, 0, rows * cell, 0, -cell))
    d.GetRasterBand(1).WriteArray(z.astype(np.float32))
    d = None
j = np.load(f'{samples}/jacksboro_fault_dem.npz')
write('jacksboro', j['elevation'], 10.0)
t = np.load(f'{samples}/topobathy.npz')
write('topobathy', t['topo'], 1000.0)
PY
Rscript -e "write.table(volcano, '$out/volcano.txt', row.names=FALSE, col.names=FALSE)" >/dev/null
/usr/bin/python3 - "$out" <<'PY'
import sys
import numpy as np
from osgeo import gdal
out = sys.argv[1]
z = np.loadtxt(f'{out}/volcano.txt')
rows, cols = z.shape
d = gdal.GetDriverByName('GTiff').Create(f'{out}/volcano.tif', cols, rows, 1, gdal.GDT_Float32)
d.SetGeoTransform((0, 10.0, 0, rows * 10.0, 0, -10.0))
d.GetRasterBand(1).WriteArray(z.astype(np.float32))
d = None
PY
for map in jacksboro topobathy volcano; do
    for side in 4096 8192; do
        gdalwarp -q -overwrite -r cubic -ts "$side" "$side" "$out/$map.tif" "$out/$map-$side.tif"
    done
done
ls -l "$out"

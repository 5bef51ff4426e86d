# Finds the charting library the report page inlines: Debian's libjs-chart.js (MIT), its one-file
# browser build. Sets ChartJs_FOUND and ChartJs_SCRIPT (the file).
find_file(ChartJs_SCRIPT chart.min.js PATHS /usr/share/javascript/chart.js NO_DEFAULT_PATH)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ChartJs REQUIRED_VARS ChartJs_SCRIPT)
mark_as_advanced(ChartJs_SCRIPT)

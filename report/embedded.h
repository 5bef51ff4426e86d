// The texts built into the report writer: the page's template and script (report/page.html,
// report/page.js) and the charting library, read from Debian's libjs-chart.js when the project
// is built (report/embed.cmake). The library is empty when it was not found.
#pragma once

#include <string_view>

namespace report::embedded {

std::string_view page_template();
std::string_view page_script();
std::string_view chart_library();

}  // namespace report::embedded

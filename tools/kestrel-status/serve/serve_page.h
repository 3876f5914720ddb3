// serve_page.h - the one page of kestrel-status --serve.
#pragma once

#include <string_view>

std::string_view StatusPageHtml();

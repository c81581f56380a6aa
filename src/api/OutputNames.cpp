#include "api/OutputNames.h"

#include "platform/Format.h"

namespace pdfimgx {

std::string CutBaseName(const std::string& base) {
    const size_t slash = base.rfind('/');
    size_t component = slash == std::string::npos ? 0 : slash + 1;
    while (component < base.size() && base[component] == '.') {
        ++component;
    }
    const size_t dot = base.find('.', component);
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string OutputPath(const std::string& base, int32_t pageCount, int32_t index,
                       const char* extension) {
    if (pageCount == 1) {
        return base + "." + extension;
    }
    return platform::Format("%s_page_%d.%s", base.c_str(), index, extension);
}

}  // namespace pdfimgx

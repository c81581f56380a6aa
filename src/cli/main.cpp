#include <cstdio>

int main() {
    std::fputs("pdfimgx: not built yet\n", stderr);
    return 2;
}

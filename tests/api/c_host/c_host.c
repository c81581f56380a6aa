/* A C host of the library: reads g_FileType, calls every export and prints
 * what it saw. Built against the shared library by the packaging tests.
 *
 * usage: c_host FILE.pdf OUTPUT_BASE */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "pdfimgx.h"

static int messages = 0;
static uintptr_t lastWParam = 0;
static intptr_t lastLParam = 0;

static intptr_t Progress(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == &messages && message == PDFIMGX_PROGRESS_MESSAGE) {
        ++messages;
        lastWParam = wParam;
        lastLParam = lParam;
    }
    return 0;
}

int main(int argc, char** argv) {
    int i;
    int fd;
    int32_t pages = 0;
    int32_t kind;
    int32_t at;
    int32_t written;
    if (argc != 3) {
        return 2;
    }
    for (i = 0; i < 5; ++i) {
        printf("%d [%s] %s %s %d\n", i, g_FileType[i].filter, g_FileType[i].extension,
               g_FileType[i].description, g_FileType[i].writer != NULL);
    }
    fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        return 2;
    }
    kind = DetectFileType(fd, &pages);
    lseek(fd, 0, SEEK_SET);
    at = FindInFile(fd, "/IMAGE ", 7, 0, 0, 1);
    printf("detect %d pages %d find %d position %ld\n", (int)kind, (int)pages, (int)at,
           (long)lseek(fd, 0, SEEK_CUR));
    close(fd);

    SetMainWindow(Progress, &messages);
    written = ExtractImage(argv[1], argv[2]);
    printf("extract %d messages %d last %lu %ld\n", (int)written, messages,
           (unsigned long)lastWParam, (long)lastLParam);
    return 0;
}

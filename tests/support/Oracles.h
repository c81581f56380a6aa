// For test sources only (it uses GoogleTest): skip a test whose oracle program
// is missing, or fail it when the build requires every oracle.
#pragma once

#include <gtest/gtest.h>

#include "support/Process.h"

#ifndef PDFIMGX_REQUIRE_ORACLES
#define PDFIMGX_REQUIRE_ORACLES 0
#endif

#define PDFIMGX_NEED_PROGRAM(program)                                                      \
    do {                                                                                   \
        if (!::pdfimgx::test::ProgramAvailable(program)) {                                 \
            if (PDFIMGX_REQUIRE_ORACLES) {                                                 \
                FAIL() << "oracle program " << (program) << " missing: run scripts/setup"; \
            }                                                                              \
            GTEST_SKIP() << "oracle program " << (program) << " missing";                  \
        }                                                                                  \
    } while (0)

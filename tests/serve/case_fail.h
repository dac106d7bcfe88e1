// The C test programs' way to end a case: "FAILED: " and the message on standard error,
// status 1.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static void fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fprintf(stderr, "FAILED: ");
    vfprintf(stderr, format, arguments);
    fprintf(stderr, "\n");
    va_end(arguments);
    exit(1);
}

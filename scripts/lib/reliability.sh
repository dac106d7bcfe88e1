# Sourced by scripts/test and scripts/fuzz: the sanitizer build and the libFuzzer build.
#
# build-asan/: everything (model, bench, all tests) with AddressSanitizer and
#   UndefinedBehaviorSanitizer, any report fatal; its ctest run includes the replay of the
#   kept fuzz corpus and the allocation test.
# build-fuzz/: the fuzz targets built with clang and libFuzzer, on the same sanitizers.

sanitizer_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# sanitizer_run JOBS: builds build-asan/ and runs every test there but the win32 ones, the
# soak (which runs in build/, where it takes a minute rather than many) and the bench's peak
# memory (the sanitizer's allocator is not the bench's).
sanitizer_run() {
  local jobs=$1
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMCP23016_WIN32_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=$sanitizer_flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
    "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'win32|soak|memory'
}

# fuzz_build JOBS: builds build-fuzz/model_fuzzer, scenario_fuzzer, serve_fuzzer,
# socket_fuzzer and page_request_fuzzer, the compiler's output in build-fuzz/build.log.
# clang warns about unused private fields, which gcc does not look for; those stay warnings
# here.
fuzz_build() {
  local jobs=$1
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMCP23016_LIBFUZZER=ON -DMCP23016_WIN32_TESTS=OFF -DMCP23016_BUILD_PERF=OFF \
    "-DCMAKE_CXX_FLAGS=$sanitizer_flags -fsanitize=fuzzer-no-link" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
    "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
  if ! cmake --build build-fuzz -j "$jobs" --target model_fuzzer scenario_fuzzer serve_fuzzer socket_fuzzer page_request_fuzzer \
      >build-fuzz/build.log 2>&1; then
    cat build-fuzz/build.log >&2
    return 1
  fi
}

# fuzz_replay JOBS: the kept corpus once through each libFuzzer program.
fuzz_replay() {
  local jobs=$1
  fuzz_build "$jobs"
  ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
}

# VARIMO_SANITIZE=thread builds every target with ThreadSanitizer, =address
# with AddressSanitizer and UndefinedBehaviorSanitizer. Each report makes the
# process end with a failing status, so that its test fails: undefined
# behaviour too, which is otherwise only printed.
set(VARIMO_SANITIZE "" CACHE STRING "Sanitizer for every target: thread or address (with undefined)")
if(VARIMO_SANITIZE STREQUAL "thread")
  set(sanitizer_flags -fsanitize=thread)
elseif(VARIMO_SANITIZE STREQUAL "address")
  # Without the check of an object's dynamic type: it reads the object's
  # vtable through a pipe that it opens, and the tests that use up every file
  # handle on purpose made it report sound objects as broken.
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
elseif(VARIMO_SANITIZE)
  message(FATAL_ERROR "VARIMO_SANITIZE is thread or address, not ${VARIMO_SANITIZE}")
endif()
if(VARIMO_SANITIZE)
  # Frame pointers give whole stacks in the reports at little cost.
  add_compile_options(${sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${sanitizer_flags})
endif()

# The settings every test of a sanitized build runs with: reports in system
# libraries suppressed by name (tests/sanitizers/).
set(sanitizer_test_properties)
if(VARIMO_SANITIZE STREQUAL "address")
  set(sanitizer_test_properties ENVIRONMENT_MODIFICATION
    "LSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp")
endif()

# How long one engine test may take before it counts as hung: the sanitizers
# make the scanner's every-offset tables several times slower, and with the
# tests run beside other builds' compiles ThreadSanitizer's took over 300 s.
set(engine_test_timeout 60)
if(VARIMO_SANITIZE)
  set(engine_test_timeout 900)
endif()

# Sanitizer settings for every test process that starts the interpreter.
# - LeakSanitizer's stop-the-world tracer faults among the interpreter's
#   threads, and the interpreter is never finalised, so leak checks are off.
# - Scripts may ask for absurd sizes ("x" * 2**40): the allocator answers
#   null, and the interpreter raises NoMemoryError as it would unsanitized.
# - The interpreter and the generated-code guard install their own SIGSEGV handlers.
# - The interpreter gives each of its threads a signal stack from malloc and
#   frees it when a cached thread finally ends; AddressSanitizer would then
#   unmap that stack as if it were its own and abort, so it keeps none.
# - The interpreter's own signal handlers allocate (its stack-overflow
#   check): ThreadSanitizer's signal-safety report is about libruby, not us.
get_property(_ruby_asan GLOBAL PROPERTY TESSARK_ASAN_OPTIONS)
get_property(_ruby_tsan GLOBAL PROPERTY TESSARK_TSAN_OPTIONS)
string(REPLACE "detect_leaks=1" "detect_leaks=0" _ruby_asan "${_ruby_asan}")
set(TESSARK_RUBY_TEST_ENVIRONMENT
  "ASAN_OPTIONS=${_ruby_asan}:allow_user_segv_handler=1:allocator_may_return_null=1:use_sigaltstack=0"
  "TSAN_OPTIONS=${_ruby_tsan}:allocator_may_return_null=1:report_signal_unsafe=0")

# cmake -DCHECK=<script> -DOBJECTS=<dir> -DEXPECT=<text;text...> -P expect_refusal.cmake
# The check must fail on OBJECTS and name every expected fault.
execute_process(COMMAND ${CHECK} ${OBJECTS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed objects that it should refuse")
endif()
foreach(expected IN LISTS EXPECT)
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report: ${expected}")
  endif()
endforeach()

# Installs the build (BUILD_DIR) into PREFIX and compiles, with CXX and only
# the installed include path, one file that includes the umbrella header and
# every installed header.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
set(include_dir ${PREFIX}/include/qds)
file(GLOB_RECURSE headers RELATIVE ${include_dir} ${include_dir}/*.h)
list(LENGTH headers count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} headers installed")
endif()
set(text "#include <qds/qds.h>\n")
foreach(header ${headers})
  string(APPEND text "#include \"${header}\"\n")
endforeach()
string(APPEND text "int main() { return qds::DBOI_KEYCOUNT == 26 ? 0 : 1; }\n")
file(WRITE ${PREFIX}/all_headers.cc "${text}")
execute_process(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${include_dir}
                        ${PREFIX}/all_headers.cc
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed headers do not compile on their own")
endif()

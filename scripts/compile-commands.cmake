# cmake -DDB=<compile_commands.json> -DUNDER=<folder> -DOUT=<file> -P compile-commands.cmake
# Writes the compile command of every translation unit whose file lies under
# the folder UNDER, one shell command line per line, each prefixed with
# "cd <its directory> && ". CMake reads the JSON, so no other tool is needed.
file(READ "${DB}" json)
string(JSON count LENGTH "${json}")
set(lines "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON path GET "${json}" ${i} file)
  string(FIND "${path}" "${UNDER}/" at)
  if(at EQUAL 0)
    string(JSON dir GET "${json}" ${i} directory)
    string(JSON command GET "${json}" ${i} command)
    string(APPEND lines "cd '${dir}' && ${command}\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${lines}")

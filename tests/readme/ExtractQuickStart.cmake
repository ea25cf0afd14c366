# Writes the C++ block of README.md's "Quick start in C++" section to OUT, unchanged but for the
# port: "PORT=3306;" goes, so that the program connects to the port the test environment names.
#   cmake -DREADME=... -DOUT=... -P ExtractQuickStart.cmake
file(READ "${README}" text)
string(FIND "${text}" "## Quick start in C++" section)
if(section EQUAL -1)
  message(FATAL_ERROR "README.md has no \"Quick start in C++\" section")
endif()
string(SUBSTRING "${text}" ${section} -1 text)
string(FIND "${text}" "```cpp\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "the quick start section has no C++ block")
endif()
math(EXPR begin "${open} + 7")
string(SUBSTRING "${text}" ${begin} -1 text)
string(FIND "${text}" "\n```" close)
math(EXPR close "${close} + 1")
string(SUBSTRING "${text}" 0 ${close} code)
string(REPLACE "PORT=3306;" "" code "${code}")
file(WRITE "${OUT}.new" "${code}")
configure_file("${OUT}.new" "${OUT}" COPYONLY)  # leaves an unchanged file alone
file(REMOVE "${OUT}.new")

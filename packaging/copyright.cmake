# Writes the package's copyright file in Debian's machine-readable format from LICENSE: run as
#   cmake -DLICENSE=<LICENSE> -DOUTPUT=<copyright> -DCONTACT=<contact> -P copyright.cmake
# LICENSE is the MIT licence: a title line, a blank line, the copyright line, then the licence
# text, which becomes the Expat licence paragraph.
cmake_minimum_required(VERSION 3.25)
foreach(var LICENSE OUTPUT CONTACT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "copyright.cmake needs -D${var}=")
  endif()
endforeach()
file(STRINGS "${LICENSE}" lines)
list(GET lines 0 title)
list(GET lines 2 notice)
if(NOT title STREQUAL "MIT License" OR NOT notice MATCHES "^Copyright \\(c\\) (.+)$")
  message(FATAL_ERROR "${LICENSE} does not begin with the MIT title and a copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
list(SUBLIST lines 4 -1 body)
set(text "")
foreach(line IN LISTS body)
  if(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Jarvok
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${text}")

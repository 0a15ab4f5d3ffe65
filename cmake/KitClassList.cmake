# cmake -DCLASSES=<folder> -DOUT=<file> -P KitClassList.cmake
# Writes the names of the classes under CLASSES, one a line, as a runtime's class list names them
# (brimvale/kit/gu/DefaultGu): the list a GU folder carries for its class-data archive.
file(GLOB_RECURSE _classes RELATIVE ${CLASSES} ${CLASSES}/*.class)
list(SORT _classes)
set(_text "")
foreach(_class IN LISTS _classes)
  string(REGEX REPLACE "\\.class$" "" _name "${_class}")
  string(APPEND _text "${_name}\n")
endforeach()
file(WRITE ${OUT} "${_text}")

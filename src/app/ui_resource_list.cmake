# Writes the resource list of the built interface: every file of UI_DIST, compressed, into OUTPUT.
# Usage: cmake -DUI_DIST=<ui/dist> -DOUTPUT=<file.gresource.xml> -P ui_resource_list.cmake
if(NOT EXISTS ${UI_DIST}/index.html)
  message(FATAL_ERROR "The built interface is missing: ${UI_DIST}/index.html does not exist.")
endif()
file(GLOB_RECURSE ui_files RELATIVE ${UI_DIST} ${UI_DIST}/*)
list(SORT ui_files)
set(entries "")
foreach(file IN LISTS ui_files)
  # The names go into XML and into request paths as they stand.
  if(NOT file MATCHES "^[A-Za-z0-9._/-]+$")
    message(FATAL_ERROR "The interface file name ${file} holds characters the asset table does not serve.")
  endif()
  string(APPEND entries "    <file compressed=\"true\">${file}</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/com/wexlo/counter/ui\">
${entries}  </gresource>
</gresources>
")

# Lists that no one keeps by hand: for every folder <root>/<name>/ that holds <file>, the text
# <decl> and <call> (with each @NAME@ replaced by the folder's name) are appended to the variables
# <out_decls> and <out_calls>. A folder added or removed runs the configuration again.
function(orvi_folder_list root file decl call out_decls out_calls)
  file(GLOB found CONFIGURE_DEPENDS ${root}/*/${file})
  set(decls "")
  set(calls "")
  foreach(f ${found})
    get_filename_component(dir ${f} DIRECTORY)
    get_filename_component(name ${dir} NAME)
    string(REPLACE "@NAME@" "${name}" d "${decl}")
    string(REPLACE "@NAME@" "${name}" c "${call}")
    string(APPEND decls "${d}")
    string(APPEND calls "${c}")
  endforeach()
  set(${out_decls} "${decls}" PARENT_SCOPE)
  set(${out_calls} "${calls}" PARENT_SCOPE)
endfunction()

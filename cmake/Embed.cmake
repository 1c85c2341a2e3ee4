# Embeds a file's bytes, unchanged, as a read-only array with a std::string_view accessor.
#   selvaro_embed(<target> <file> <namespace> <function>)
# generates <function>.cpp defining `std::string_view <namespace>::<function>()`.
function(selvaro_embed target file ns function)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DNS=${ns} -DFUNCTION=${function}
            -P "${SELVARO_CMAKE_DIR}/EmbedFile.cmake"
    DEPENDS "${abs}" "${SELVARO_CMAKE_DIR}/EmbedFile.cmake"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

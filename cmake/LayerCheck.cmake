# The layer rules of src/: which folder may include which, read from the table under
# "Allowed includes" in docs/architecture.md, plus one rule with no row: the core never
# reaches GTK (only src/platform/ includes GTK, GLib, GIO, WebKit, ... headers).
#
# As a script, it checks and fails listing every violation, else prints nothing:
#   cmake -DSELVARO_SOURCE_DIR=<repo> [-DSELVARO_LAYER_TABLE=<md file>]
#         [-DSELVARO_LAYER_SOURCES=<dir>] -P cmake/LayerCheck.cmake
# Included, it defines selvaro_layer_check(): the check once at configure time, and the target
# selvaro_layer_check (built by ALL) that checks again whenever a source or the table changes.
#
# The table: after the line `<!-- layer-rules: ... -->`, a markdown table with the columns
# Layer | Folder | May include | Rule. Folders are written from the repository (`src/app/`, or
# `src/main.cpp` for a single file); "May include" lists folders of other rows (`shell/`) or
# single files (`app/program_actions.hpp`) as an include names them, or `—` for nothing.
# A layer may always include its own folder. The longest folder that holds a path decides its
# layer, for the including file and the included path alike.

# Our own policies, whatever the including project asks for (include() gives us a policy scope).
cmake_policy(VERSION 3.25)

# The files checked and the files the build target depends on: the same set, or a change could
# slip past the check.
set(_SELVARO_LAYER_GLOBS *.cpp *.hpp *.h *.c *.inc)

# Headers of the libraries only the platform may use.
set(_SELVARO_LAYER_GTK_HEADERS
    "^(gtk|gdk|gdk-pixbuf|glib|gobject|gio|webkit|webkit2|jsc|JavaScriptCore|libdbusmenu-glib|libdbusmenu-gtk)/|^(glib|glib-object|glib-unix|gmodule)\\.h$|^(gtk|gdk|glib|gio)mm[-./]|^enchant")
set(_SELVARO_LAYER_GTK_RULE
    "the core never reaches GTK (only src/platform/ may include GTK, GLib, GIO, WebKit, JavaScriptCore, dbusmenu or enchant headers)")

# A path as the messages show it: from the repository when it lies inside, else whole.
function(_selvaro_layer_display path repo out)
  file(RELATIVE_PATH rel "${repo}" "${path}")
  if(rel MATCHES "^\\.\\./" OR IS_ABSOLUTE "${rel}")
    set(rel "${path}")
  endif()
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# Splits a table row into its trimmed cells. List separators, brackets and escaped pipes in the
# text travel as control characters, so a `;` or `[` in a Rule cell cannot merge or split cells;
# _selvaro_layer_cell() gives a cell its written characters back.
function(_selvaro_layer_cells line out)
  string(ASCII 1 semi)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(ASCII 4 pipe)
  string(REPLACE ";" "${semi}" line "${line}")
  string(REPLACE "[" "${open}" line "${line}")
  string(REPLACE "]" "${close}" line "${line}")
  string(REPLACE "\\|" "${pipe}" line "${line}")
  string(STRIP "${line}" line)
  string(REGEX REPLACE "^\\|" "" line "${line}")
  string(REGEX REPLACE "\\|$" "" line "${line}")
  string(REPLACE "|" ";" cells "${line}")
  set(${out} "${cells}" PARENT_SCOPE)
endfunction()

# Cell <index> of <cells>, trimmed, with its written characters and without backticks.
function(_selvaro_layer_cell cells index out)
  list(GET cells ${index} cell)
  string(ASCII 1 semi)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(ASCII 4 pipe)
  string(REPLACE "${semi}" ";" cell "${cell}")
  string(REPLACE "${open}" "[" cell "${cell}")
  string(REPLACE "${close}" "]" cell "${cell}")
  string(REPLACE "${pipe}" "|" cell "${cell}")
  string(REPLACE "`" "" cell "${cell}")
  string(STRIP "${cell}" cell)
  set(${out} "${cell}" PARENT_SCOPE)
endfunction()

# The layer (row number) of a path under the sources: the longest folder, or the file itself,
# that has a row; empty for none. Reads the _lc_folder_* entries of the caller.
function(_selvaro_layer_of path out)
  if(DEFINED "_lc_folder_${path}")
    set(${out} "${_lc_folder_${path}}" PARENT_SCOPE)
    return()
  endif()
  set(dir "${path}")
  while(TRUE)
    string(FIND "${dir}" "/" slash REVERSE)
    if(slash LESS 0)
      break()
    endif()
    string(SUBSTRING "${dir}" 0 ${slash} dir)
    if(DEFINED "_lc_folder_${dir}/")
      set(${out} "${_lc_folder_${dir}/}" PARENT_SCOPE)
      return()
    endif()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Checks the sources against the table. Sets <out_report> to the violations, one indented line
# each, <out_count> to their number and <out_files> to the number of files read.
function(_selvaro_layer_run repo table sources out_report out_count out_files)
  set(report "")
  set(count 0)
  _selvaro_layer_display("${table}" "${repo}" table_shown)

  # --- The table ---------------------------------------------------------------------------
  if(NOT EXISTS "${table}")
    set(${out_report} "    ${table_shown}: no such file\n" PARENT_SCOPE)
    set(${out_count} 1 PARENT_SCOPE)
    set(${out_files} 0 PARENT_SCOPE)
    return()
  endif()
  file(READ "${table}" md)
  string(FIND "${md}" "<!-- layer-rules:" marker)
  if(marker LESS 0)
    set(${out_report}
        "    ${table_shown}: no line `<!-- layer-rules: ... -->` before a table of layers\n"
        PARENT_SCOPE)
    set(${out_count} 1 PARENT_SCOPE)
    set(${out_files} 0 PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${md}" ${marker} -1 md)
  # The marker's own line goes; the table is what follows it.
  string(FIND "${md}" "\n" eol)
  if(eol LESS 0)
    set(md "")
  else()
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${md}" ${eol} -1 md)
  endif()

  set(rows "")          # the table's lines in order: header, separator, layers
  set(started FALSE)
  while(NOT md STREQUAL "")
    string(FIND "${md}" "\n" eol)
    if(eol LESS 0)
      set(line "${md}")
      set(md "")
    else()
      string(SUBSTRING "${md}" 0 ${eol} line)
      math(EXPR eol "${eol} + 1")
      string(SUBSTRING "${md}" ${eol} -1 md)
    endif()
    string(STRIP "${line}" line)
    if(line MATCHES "^\\|")
      set(started TRUE)
      # Kept as lines of one string: a row may hold a `;`, a list could not.
      string(APPEND rows "${line}\n")
    elseif(started OR NOT line STREQUAL "")
      break()
    endif()
  endwhile()

  set(problems "")
  set(names "")
  set(nrows 0)
  set(header_done FALSE)
  set(separator_done FALSE)
  while(NOT rows STREQUAL "")
    string(FIND "${rows}" "\n" eol)
    string(SUBSTRING "${rows}" 0 ${eol} line)
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${rows}" ${eol} -1 rows)
    _selvaro_layer_cells("${line}" cells)

    if(NOT header_done)
      set(header_done TRUE)
      # Columns are found by name, so the table may order them as it reads best.
      foreach(column layer folder allow rule)
        set(col_${column} -1)
      endforeach()
      set(index 0)
      foreach(cell IN LISTS cells)
        string(STRIP "${cell}" cell)
        string(TOLOWER "${cell}" cell)
        if(cell STREQUAL "layer")
          set(col_layer ${index})
        elseif(cell STREQUAL "folder")
          set(col_folder ${index})
        elseif(cell STREQUAL "may include")
          set(col_allow ${index})
        elseif(cell STREQUAL "rule")
          set(col_rule ${index})
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
      if(col_layer LESS 0 OR col_folder LESS 0 OR col_allow LESS 0 OR col_rule LESS 0)
        string(APPEND problems
               "    ${table_shown}: the layer table needs the columns Layer | Folder | May include | Rule\n")
        break()
      endif()
      continue()
    endif()
    if(NOT separator_done)
      set(separator_done TRUE)
      # Without the |---| line markdown shows no table, and the first layer would be lost.
      if(NOT line MATCHES "^[|: -]+$")
        string(APPEND problems
               "    ${table_shown}: the layer table's header needs the |---| line under it\n")
        break()
      endif()
      continue()
    endif()

    list(LENGTH cells ncells)
    if(ncells LESS_EQUAL col_layer OR ncells LESS_EQUAL col_folder
       OR ncells LESS_EQUAL col_allow OR ncells LESS_EQUAL col_rule)
      string(APPEND problems "    ${table_shown}: a row with too few cells: ${line}\n")
      continue()
    endif()
    _selvaro_layer_cell("${cells}" ${col_layer} name)
    _selvaro_layer_cell("${cells}" ${col_folder} folder)
    _selvaro_layer_cell("${cells}" ${col_allow} allow)
    _selvaro_layer_cell("${cells}" ${col_rule} rule)

    if(name STREQUAL "")
      string(APPEND problems "    ${table_shown}: a row with no layer name: ${line}\n")
      continue()
    endif()
    if(name IN_LIST names)
      string(APPEND problems "    ${table_shown}: layer ${name} has two rows\n")
      continue()
    endif()
    # Folders are written from the repository; the checker works from the sources folder.
    if(NOT folder MATCHES "^src/.")
      string(APPEND problems
             "    ${table_shown}: layer ${name}: the folder `${folder}` is not under src/\n")
      continue()
    endif()
    string(REGEX REPLACE "^src/" "" folder "${folder}")
    # Without its slash a folder would be taken for a single file and hold nothing.
    if(NOT folder MATCHES "/$" AND IS_DIRECTORY "${sources}/${folder}")
      string(APPEND problems
             "    ${table_shown}: layer ${name}: write the folder as `src/${folder}/`\n")
      continue()
    endif()
    if(DEFINED "_lc_folder_${folder}")
      string(APPEND problems "    ${table_shown}: two layers have the folder src/${folder}\n")
      continue()
    endif()

    set(i ${nrows})
    math(EXPR nrows "${nrows} + 1")
    list(APPEND names "${name}")
    set("_lc_folder_${folder}" ${i})
    set(_lc_name_${i} "${name}")
    set(_lc_own_${i} "${folder}")
    set(_lc_rule_${i} "${rule}")
    set(_lc_dirs_${i} "")
    set(_lc_files_${i} "")
    # What the messages say the layer may include: its own folder first.
    if(folder MATCHES "/$")
      set(shown "${folder}")
    else()
      set(shown "")
    endif()
    string(STRIP "${allow}" allow)
    if(NOT allow MATCHES "^(—|–|-|)$")
      string(REPLACE "," ";" entries "${allow}")
      foreach(entry IN LISTS entries)
        string(STRIP "${entry}" entry)
        if(entry STREQUAL "")
          continue()
        endif()
        if(entry MATCHES "/$")
          list(APPEND _lc_dirs_${i} "${entry}")
        else()
          list(APPEND _lc_files_${i} "${entry}")
        endif()
        if(shown STREQUAL "")
          set(shown "${entry}")
        else()
          string(APPEND shown ", ${entry}")
        endif()
      endforeach()
    endif()
    if(shown STREQUAL "")
      set(shown "nothing")
    endif()
    set(_lc_shown_${i} "${shown}")
  endwhile()

  if(problems STREQUAL "" AND nrows EQUAL 0)
    string(APPEND problems "    ${table_shown}: no layer rows follow the layer-rules line\n")
  endif()
  # A folder entry must be some row's folder: a misspelt one would otherwise allow nothing and
  # fail far from the typo.
  if(problems STREQUAL "" AND nrows GREATER 0)
    math(EXPR last "${nrows} - 1")
    foreach(i RANGE ${last})
      foreach(entry IN LISTS _lc_dirs_${i})
        if(NOT DEFINED "_lc_folder_${entry}")
          string(APPEND problems
                 "    ${table_shown}: layer ${_lc_name_${i}} may include `${entry}`, which is no layer's folder\n")
        endif()
      endforeach()
    endforeach()
  endif()
  if(NOT problems STREQUAL "")
    # With a table that cannot be trusted, judging the sources would only add noise.
    string(REGEX MATCHALL "\n" lines "${problems}")
    list(LENGTH lines n)
    set(${out_report} "${problems}" PARENT_SCOPE)
    set(${out_count} ${n} PARENT_SCOPE)
    set(${out_files} 0 PARENT_SCOPE)
    return()
  endif()

  # --- The sources -------------------------------------------------------------------------
  set(globs "")
  foreach(pattern IN LISTS _SELVARO_LAYER_GLOBS)
    list(APPEND globs "${sources}/${pattern}")
  endforeach()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${sources}" ${globs})
  list(SORT files)
  list(LENGTH files nfiles)
  _selvaro_layer_display("${sources}" "${repo}" sources_shown)
  if(sources_shown STREQUAL "" OR sources_shown STREQUAL ".")
    set(sources_shown "")
  else()
    string(APPEND sources_shown "/")
  endif()

  foreach(path IN LISTS files)
    set(shown "${sources_shown}${path}")
    _selvaro_layer_of("${path}" layer)
    if(layer STREQUAL "")
      string(APPEND report "    ${shown}: is in no layer of the table\n")
      math(EXPR count "${count} + 1")
    endif()
    set(in_platform FALSE)
    if(path MATCHES "^platform/")
      set(in_platform TRUE)
    endif()

    file(READ "${sources}/${path}" text)
    # Most lines are not includes; the directive test on the whole text is the fast way out.
    if(NOT text MATCHES "#[ \t]*include")
      continue()
    endif()
    # List separators, brackets and backslashes would bend the list of matches below; none of
    # them matters in an include's path.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\\" "/" text "${text}")
    # Every directive line then starts with a newline, the first one too.
    set(text "\n${text}")
    string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*[\"<][^\n]*" hits "${text}")
    get_filename_component(dir "${path}" DIRECTORY)

    set(newlines 0)
    foreach(hit IN LISTS hits)
      # The line number: newlines before the hit, plus the hit's own leading one.
      string(FIND "${text}" "${hit}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX REPLACE "[^\n]+" "" before "${before}")
      string(LENGTH "${before}" n)
      string(LENGTH "${hit}" hit_length)
      math(EXPR newlines "${newlines} + ${n} + 1")
      math(EXPR at "${at} + ${hit_length}")
      string(SUBSTRING "${text}" ${at} -1 text)

      if(hit MATCHES "include[ \t]*<([^>]*)>")
        set(header "${CMAKE_MATCH_1}")
        if(NOT in_platform AND header MATCHES "${_SELVARO_LAYER_GTK_HEADERS}")
          string(APPEND report
                 "    ${shown}:${newlines}: includes <${header}> — ${_SELVARO_LAYER_GTK_RULE}\n")
          math(EXPR count "${count} + 1")
        endif()
        continue()
      endif()
      if(layer STREQUAL "" OR NOT hit MATCHES "include[ \t]*\"([^\"]*)\"")
        continue()
      endif()
      set(written "${CMAKE_MATCH_1}")

      # As the compiler finds it: beside the including file first, else from the sources'
      # root, where generated headers (app/build_config.hpp) count by their folder too.
      if(NOT dir STREQUAL "" AND EXISTS "${sources}/${dir}/${written}"
         AND NOT IS_DIRECTORY "${sources}/${dir}/${written}")
        set(target "${dir}/${written}")
      else()
        set(target "${written}")
      endif()
      # `bridge/../app/x.hpp` is in app, not in bridge.
      if(target MATCHES "(^|/)\\.\\.?/")
        cmake_path(NORMAL_PATH target)
      endif()
      if(target STREQUAL written)
        set(named "\"${written}\"")
      else()
        set(named "\"${written}\" (${target})")
      endif()

      _selvaro_layer_of("${target}" to)
      if(to STREQUAL layer OR target IN_LIST _lc_files_${layer})
        continue()
      endif()
      if(NOT to STREQUAL "" AND _lc_own_${to} IN_LIST _lc_dirs_${layer})
        continue()
      endif()
      set(rule "${_lc_rule_${layer}}")
      string(APPEND report
             "    ${shown}:${newlines}: includes ${named} — ${rule} (${_lc_name_${layer}} may include: ${_lc_shown_${layer}})\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()

  set(${out_report} "${report}" PARENT_SCOPE)
  set(${out_count} ${count} PARENT_SCOPE)
  set(${out_files} ${nfiles} PARENT_SCOPE)
endfunction()

# Fails with every violation in one message: a fix-one-build-again loop is slow on this machine.
function(_selvaro_layer_fail report count table_shown)
  if(count EQUAL 1)
    set(what "1 violation")
  else()
    set(what "${count} violations")
  endif()
  message(FATAL_ERROR
          "The sources break the layer rules (${what}):\n${report}"
          "The rules are the table under \"Allowed includes\" in ${table_shown}; the core never "
          "reaches GTK.")
endfunction()

# selvaro_layer_check(): checks now, so a violation fails the configure, and adds the target
# selvaro_layer_check (built by ALL) that checks again when a source or the table changes.
function(selvaro_layer_check)
  get_filename_component(repo "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  set(table "${repo}/docs/architecture.md")
  set(sources "${repo}/src")
  _selvaro_layer_run("${repo}" "${table}" "${sources}" report count nfiles)
  if(count GREATER 0)
    _selvaro_layer_fail("${report}" ${count} "docs/architecture.md")
  endif()
  message(STATUS "Layer rules: ${nfiles} files under src/ keep to docs/architecture.md")

  set(globs "")
  foreach(pattern IN LISTS _SELVARO_LAYER_GLOBS)
    list(APPEND globs "${sources}/${pattern}")
  endforeach()
  # CONFIGURE_DEPENDS: a new or removed source re-globs, so the command below sees it.
  file(GLOB_RECURSE deps LIST_DIRECTORIES false CONFIGURE_DEPENDS ${globs})
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/layer_check.stamp")
  # The stamp is touched only after a clean check, so a failed check runs again next build.
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DSELVARO_SOURCE_DIR=${repo}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${deps} "${table}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Checking the layer rules of src/"
    VERBATIM)
  add_custom_target(selvaro_layer_check ALL DEPENDS "${stamp}")
endfunction()

# Run as a script (and not merely included by one): check and fail on any violation.
if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(_lc_script "${CMAKE_SCRIPT_MODE_FILE}" REALPATH)
  get_filename_component(_lc_self "${CMAKE_CURRENT_LIST_FILE}" REALPATH)
  if(_lc_script STREQUAL _lc_self)
    if(NOT DEFINED SELVARO_SOURCE_DIR)
      get_filename_component(SELVARO_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    endif()
    get_filename_component(_lc_repo "${SELVARO_SOURCE_DIR}" ABSOLUTE)
    if(NOT DEFINED SELVARO_LAYER_TABLE)
      set(SELVARO_LAYER_TABLE "${_lc_repo}/docs/architecture.md")
    endif()
    if(NOT DEFINED SELVARO_LAYER_SOURCES)
      set(SELVARO_LAYER_SOURCES "${_lc_repo}/src")
    endif()
    get_filename_component(_lc_table "${SELVARO_LAYER_TABLE}" ABSOLUTE)
    get_filename_component(_lc_sources "${SELVARO_LAYER_SOURCES}" ABSOLUTE)
    if(NOT IS_DIRECTORY "${_lc_sources}")
      message(FATAL_ERROR "No sources folder ${_lc_sources}")
    endif()
    _selvaro_layer_run("${_lc_repo}" "${_lc_table}" "${_lc_sources}" _lc_report _lc_count _lc_n)
    if(_lc_count GREATER 0)
      _selvaro_layer_display("${_lc_table}" "${_lc_repo}" _lc_table_shown)
      _selvaro_layer_fail("${_lc_report}" ${_lc_count} "${_lc_table_shown}")
    endif()
  endif()
endif()

# Build time: the Qt, GoogleTest and standard headers that nearly every
# source includes are compiled once per kind of target into a precompiled
# header that the other targets of that kind reuse, instead of once per
# source. This runs when the whole tree has been read, so every target,
# including ones added later, gets it without a line of its own. A target
# keeps its own way with set_target_properties(T PROPERTIES ONLINE_NO_PCH ON)
# or by setting its own precompiled headers.
#
# The kinds follow what a target links (so the headers are on its include
# path): GoogleTest (tests), Qt Widgets, Qt Core, or neither; and whether it
# asks for position independent code itself, since a header compiled with
# other code generation cannot serve it. When a header cannot
# serve a source (other compiler options), the compiler reads the headers as
# text instead: slower, never wrong.
option(ONLINE_PCH "Precompiled headers shared between targets" ON)

set(ONLINE_PCH_STD <algorithm> <array> <chrono> <cstdint> <cstdio> <cstdlib>
    <functional> <map> <memory> <optional> <string> <string_view> <utility>
    <variant> <vector>)
set(ONLINE_PCH_CORE ${ONLINE_PCH_STD} <QByteArray> <QCoreApplication> <QDateTime>
    <QDir> <QFile> <QHash> <QObject> <QRegularExpression> <QString> <QStringList>
    <QTimer> <QVariant>)
set(ONLINE_PCH_WIDGETS ${ONLINE_PCH_CORE} <QApplication> <QLabel> <QLineEdit>
    <QPlainTextEdit> <QPushButton> <QWidget>)
set(ONLINE_PCH_TEST ${ONLINE_PCH_WIDGETS} <gtest/gtest.h>)

# Every target defined in dir and below.
function(_online_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _online_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The kind of headers a target can take, from what it links directly or
# through its libraries: test, widgets, core or std; in out_links what it
# links.
function(_online_pch_kind target out)
  set(queue ${target})
  set(seen)
  set(kind std)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR t MATCHES "^\\$<")
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^GTest::")
      set(kind test)
      break()
    elseif(t STREQUAL "Qt6::Widgets")
      set(kind widgets)
    elseif(t STREQUAL "Qt6::Core" AND kind STREQUAL "std")
      set(kind core)
    endif()
    if(TARGET ${t})
      get_target_property(imported ${t} IMPORTED)
      get_target_property(type ${t} TYPE)
      if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(libs ${t} LINK_LIBRARIES)
        if(libs)
          list(APPEND queue ${libs})
        endif()
      endif()
      if(NOT t MATCHES "^Qt6::")
        get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
        if(libs)
          list(APPEND queue ${libs})
        endif()
      endif()
    endif()
  endwhile()
  list(REMOVE_AT seen 0)
  set(${out} ${kind} PARENT_SCOPE)
  set(${out}_links ${seen} PARENT_SCOPE)
endfunction()

function(online_share_precompiled_headers)
  if(NOT ONLINE_PCH)
    return()
  endif()
  _online_targets(${PROJECT_SOURCE_DIR} targets)
  set(families)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # Qt gives its users -fPIC, programs and libraries alike; otherwise
    # both get the compiler's default unless a target asks for more.
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    get_target_property(off ${t} ONLINE_NO_PCH)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(off OR own OR reuse)
      continue()
    endif()
    _online_pch_kind(${t} kind)
    set(links_${t} ${kind_links})
    if(pic)
      set(family ${kind}_pic)
    else()
      set(family ${kind}_default)
    endif()
    list(APPEND families ${family})
    list(APPEND members_${family} ${t})
  endforeach()
  list(REMOVE_DUPLICATES families)

  foreach(family IN LISTS families)
    # The host makes the header. It links no other member, so that reusing
    # its header makes no circle of dependencies; and clang refuses the
    # header where a source defines one of the host's macros otherwise, so
    # it is preferably a target without macros of its own.
    set(host)
    foreach(t IN LISTS members_${family})
      set(others ${members_${family}})
      list(REMOVE_ITEM others ${t})
      set(leaf ON)
      foreach(o IN LISTS others)
        if(o IN_LIST links_${t})
          set(leaf OFF)
          break()
        endif()
      endforeach()
      if(NOT leaf)
        continue()
      endif()
      get_target_property(defines ${t} COMPILE_DEFINITIONS)
      if(NOT defines)
        set(host ${t})
        break()
      elseif(NOT host)
        set(host ${t})
      endif()
    endforeach()
    if(NOT host)
      continue()
    endif()
    string(REGEX REPLACE "_.*" "" kind ${family})
    string(TOUPPER ${kind} upper)
    target_precompile_headers(${host} PRIVATE ${ONLINE_PCH_${upper}})
    foreach(t IN LISTS members_${family})
      if(NOT t STREQUAL host)
        target_precompile_headers(${t} REUSE_FROM ${host})
      endif()
    endforeach()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL online_share_precompiled_headers)

# Sanitizer and fuzzer reports need only the function, file and line of each
# frame: line tables (-g1) instead of full debug information, which is most of
# what the compiler writes and the linker reads in those builds. Debugging a
# finding in a debugger: -DONLINE_SANITIZE_DEBUG=-g.
set(ONLINE_SANITIZE_DEBUG -g1 CACHE STRING "Debug information in the sanitizer and fuzz builds")
if(ONLINE_SANITIZE OR ONLINE_FUZZ)
  add_compile_options(${ONLINE_SANITIZE_DEBUG})
endif()

# LLVM's linker when there is one: it links the programs and tests, with
# their debug information, several times faster than the default one.
find_program(ONLINE_LLD ld.lld)
if(ONLINE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The WebView2 SDK for the Windows window, from the official NuGet package
# Microsoft.Web.WebView2 at the version pinned in webview2/webview2-sdk.csproj, restored with
# the .NET SDK into the build tree at configure time. Nothing of the SDK is kept in the
# source tree.
#
# Sets SAYDECK_WEBVIEW2_FOUND, and on success the imported target saydeck::webview2 (its
# header), SAYDECK_WEBVIEW2_LOADER (the x64 WebView2Loader.dll to ship beside the
# executable) and SAYDECK_WEBVIEW2_LICENSE (the SDK's licence, whose notice ships with the
# loader). Without dotnet the window is not built, and configure says so.

set(SAYDECK_WEBVIEW2_FOUND OFF)
find_program(SAYDECK_DOTNET dotnet)
if(NOT SAYDECK_DOTNET)
  message(WARNING "dotnet not found: the Windows window (saydeck.exe) is NOT built. Install "
                  "the .NET SDK to restore the WebView2 SDK from NuGet.")
  return()
endif()

set(project_file ${CMAKE_CURRENT_LIST_DIR}/webview2/webview2-sdk.csproj)
set(packages ${CMAKE_BINARY_DIR}/_deps/nuget)
file(STRINGS ${project_file} pin REGEX "Microsoft.Web.WebView2\" Version=")
string(REGEX REPLACE ".*Version=\"([^\"]+)\".*" "\\1" version "${pin}")
set(sdk ${packages}/microsoft.web.webview2/${version}/build/native)

if(NOT EXISTS ${sdk}/include/WebView2.h)
  message(STATUS "Restoring the WebView2 SDK ${version} from NuGet")
  # Restored from a copy in the build tree, where restore's own files land.
  set(restore_dir ${CMAKE_BINARY_DIR}/_deps/webview2-restore)
  configure_file(${project_file} ${restore_dir}/webview2-sdk.csproj COPYONLY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1
            ${SAYDECK_DOTNET} restore ${restore_dir}/webview2-sdk.csproj --packages ${packages}
    RESULT_VARIABLE restored
    OUTPUT_VARIABLE restore_output
    ERROR_VARIABLE restore_output)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${sdk}/include/WebView2.h)
    message(FATAL_ERROR "Restoring the WebView2 SDK failed:\n"
                        "  ${SAYDECK_DOTNET} restore ${restore_dir}/webview2-sdk.csproj "
                        "--packages ${packages}\n"
                        "${restore_output}")
  endif()
endif()

# The SDK's header names <EventToken.h>, which MinGW ships as <eventtoken.h>: a one-line
# header of that name in the build tree bridges the case on case-sensitive file systems. It
# goes on with #include_next, which searches only the directories after its own: on a
# case-insensitive file system (MSYS2 on Windows) <eventtoken.h> names the shim itself, and a
# plain #include would include it over and over.
set(shim ${CMAKE_BINARY_DIR}/_deps/webview2-shim)
file(WRITE ${shim}/EventToken.h.in "#include_next <eventtoken.h>\n")
configure_file(${shim}/EventToken.h.in ${shim}/EventToken.h COPYONLY)

add_library(saydeck_webview2 INTERFACE)
target_include_directories(saydeck_webview2 SYSTEM INTERFACE ${sdk}/include ${shim})
add_library(saydeck::webview2 ALIAS saydeck_webview2)
set(SAYDECK_WEBVIEW2_LOADER ${sdk}/x64/WebView2Loader.dll)
set(SAYDECK_WEBVIEW2_LICENSE ${packages}/microsoft.web.webview2/${version}/LICENSE.txt)
set(SAYDECK_WEBVIEW2_FOUND ON)

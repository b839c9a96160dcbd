# Makes the Windows installer, varimo-<version>-<arch>.msi, with msitools'
# wixl from packaging/windows/varimo.wxs and the files that cpack staged.
#
# cpack runs it as its External generator (cmake/packaging.cmake). On its own,
# for an installer of another version from the same files (the tests' upgrade):
#   cmake -DMSI_STAGING=DIR -DMSI_VERSION=X.Y.Z -DMSI_ARCH=win32|win64
#         -DMSI_SOURCE_DIR=DIR -DMSI_OUTPUT=FILE -P make_msi.cmake

# Fixed, so that every build makes the same codes: the product code follows
# the version and the architecture, the upgrade code (one for both
# architectures) and the component codes stay for good.
set(varimo_uuid_namespace 6C1F0C5E-4B8A-4E5D-9D1B-7A3E2F6A9C40)

function(varimo_uuid out name)
  string(UUID uuid NAMESPACE ${varimo_uuid_namespace} NAME "${name}" TYPE SHA1 UPPER)
  set(${out} ${uuid} PARENT_SCOPE)
endfunction()

function(make_msi staging version arch source_dir output)
  find_program(WIXL wixl REQUIRED)
  if(arch STREQUAL "win64")
    set(wixl_arch x64)
    set(win64 yes)
  else()
    set(wixl_arch x86)
    set(win64 no)
  endif()
  varimo_uuid(product_code "varimo-${arch}-product-${version}")
  varimo_uuid(upgrade_code "varimo-upgrade")
  varimo_uuid(programs_guid "varimo-${arch}-component-programs")
  varimo_uuid(shortcut_guid "varimo-${arch}-component-start-menu-shortcut")

  # The first version that an install of this one does not replace.
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "not a version of three numbers: ${version}")
  endif()
  math(EXPR next_patch "${CMAKE_MATCH_3} + 1")
  set(next_version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_patch})

  # Add or remove programs shows this size, in KiB.
  set(bytes 0)
  foreach(name varimo.exe varimo-cli.exe README.md LICENSE)
    file(SIZE ${staging}/${name} size)
    math(EXPR bytes "${bytes} + ${size}")
  endforeach()
  math(EXPR kibibytes "(${bytes} + 1023) / 1024")

  # wixl finds the sources beside the .wxs file.
  file(COPY ${source_dir}/packaging/windows/varimo.wxs ${source_dir}/resources/varimo.ico
       DESTINATION ${staging})
  execute_process(
    COMMAND ${WIXL} -a ${wixl_arch} -o ${output}
            -D Version=${version} -D NextVersion=${next_version}
            -D ProductCode=${product_code} -D UpgradeCode=${upgrade_code}
            -D ProgramsGuid=${programs_guid} -D ShortcutGuid=${shortcut_guid} -D Win64=${win64}
            -D SizeInKiB=${kibibytes}
            varimo.wxs
    WORKING_DIRECTORY ${staging}
    RESULT_VARIABLE result)
  file(REMOVE ${staging}/varimo.wxs ${staging}/varimo.ico)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "wixl could not make ${output}")
  endif()
endfunction()

if(CPACK_TEMPORARY_DIRECTORY)
  # The files of the one install set, wherever this cpack stages them.
  file(GLOB_RECURSE staged_programs ${CPACK_TEMPORARY_DIRECTORY}/varimo-cli.exe)
  list(GET staged_programs 0 staged_program)
  get_filename_component(staging ${staged_program} DIRECTORY)
  set(output ${CPACK_PACKAGE_DIRECTORY}/varimo-${CPACK_PACKAGE_VERSION}-${CPACK_VARIMO_WINDOWS_ARCH}.msi)
  make_msi(${staging} ${CPACK_PACKAGE_VERSION} ${CPACK_VARIMO_WINDOWS_ARCH}
           ${CPACK_VARIMO_SOURCE_DIR} ${output})
  set(CPACK_EXTERNAL_BUILT_PACKAGES ${output})
else()
  make_msi(${MSI_STAGING} ${MSI_VERSION} ${MSI_ARCH} ${MSI_SOURCE_DIR} ${MSI_OUTPUT})
endif()

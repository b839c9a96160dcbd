# What every package of Varimo says of itself; each platform's generators and
# their settings follow below.
set(CPACK_PACKAGE_NAME "varimo")
set(CPACK_PACKAGE_VENDOR "The Varimo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Searches every file below a folder for any of a set of terms")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

include(CPack)

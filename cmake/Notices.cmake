# The project's own terms (LICENSE: MIT, Quillmera) go with every install.
if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmera-recal)
    return()
endif()

// lib3mf loaded when the first 3MF is written, not at the program's start: the other modes pay
// nothing for it. Each function the writer calls is defined here with lib3mf's own prototype and
// forwards to the library's; where the library cannot be loaded, each fails as a failed call of
// lib3mf's does (LoadLib3mf says why).

#include "meshio/Lib3mfOnDemand.h"

#include "host/LibraryOnDemand.h"

#include <Model/COM/NMR_DLLInterfaces.h>

namespace {

TLibraryOnDemand& Library() {
    static TLibraryOnDemand library("lib3mf", KOBERAN_LIB3MF_SONAME);
    return library;
}

} // namespace

void meshio::LoadLib3mf() {
    Library().Require();
}

// One line per function: its name, its parameters and the arguments passed on.
#define KOBERAN_LIB3MF_FORWARD(name, parameters, arguments)                                        \
    LIB3MFRESULT name parameters {                                                                 \
        using TReal = LIB3MFRESULT(*) parameters;                                                  \
        static const TReal real = Library().Resolve<TReal>(#name);                                 \
        if (!real) return static_cast<LIB3MFRESULT>(LIB3MF_FAIL);                                  \
        return real arguments;                                                                     \
    }

namespace NMR {
extern "C" {

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): our names, not lib3mf's.

KOBERAN_LIB3MF_FORWARD(lib3mf_builditem_setuuidutf8, (PLib3MFModelBuildItem * item, LPCSTR uuid),
                       (item, uuid))
KOBERAN_LIB3MF_FORWARD(lib3mf_createmodel, (PLib3MFModel * *model), (model))
KOBERAN_LIB3MF_FORWARD(lib3mf_defaultpropertyhandler_setcolorrgb,
                       (PLib3MFDefaultPropertyHandler * handler, BYTE red, BYTE green, BYTE blue),
                       (handler, red, green, blue))
KOBERAN_LIB3MF_FORWARD(lib3mf_getlasterror, (PLib3MFBase * instance, DWORD* code, LPCSTR* message),
                       (instance, code, message))
KOBERAN_LIB3MF_FORWARD(lib3mf_meshobject_createpropertyhandler,
                       (PLib3MFModelMeshObject * object, PLib3MFPropertyHandler** handler),
                       (object, handler))
KOBERAN_LIB3MF_FORWARD(lib3mf_meshobject_setgeometry,
                       (PLib3MFModelMeshObject * object, MODELMESHVERTEX* vertices,
                        DWORD vertexCount, MODELMESHTRIANGLE* triangles, DWORD triangleCount),
                       (object, vertices, vertexCount, triangles, triangleCount))
KOBERAN_LIB3MF_FORWARD(lib3mf_model_addbuilditem,
                       (PLib3MFModel * model, PLib3MFModelObjectResource* object,
                        MODELTRANSFORM* transform, PLib3MFModelBuildItem** item),
                       (model, object, transform, item))
KOBERAN_LIB3MF_FORWARD(lib3mf_model_addmeshobject,
                       (PLib3MFModel * model, PLib3MFModelMeshObject** object), (model, object))
KOBERAN_LIB3MF_FORWARD(lib3mf_model_querywriter,
                       (PLib3MFModel * model, LPCSTR kind, PLib3MFModelWriter** writer),
                       (model, kind, writer))
KOBERAN_LIB3MF_FORWARD(lib3mf_model_setbuilduuidutf8, (PLib3MFModel * model, LPCSTR uuid),
                       (model, uuid))
KOBERAN_LIB3MF_FORWARD(lib3mf_model_setunit, (PLib3MFModel * model, DWORD unit), (model, unit))
KOBERAN_LIB3MF_FORWARD(lib3mf_object_createdefaultpropertyhandler,
                       (PLib3MFModelObjectResource * object,
                        PLib3MFDefaultPropertyHandler** handler),
                       (object, handler))
KOBERAN_LIB3MF_FORWARD(lib3mf_object_setnameutf8,
                       (PLib3MFModelObjectResource * object, LPCSTR name), (object, name))
KOBERAN_LIB3MF_FORWARD(lib3mf_object_setuuidutf8,
                       (PLib3MFModelObjectResource * object, LPCSTR uuid), (object, uuid))
KOBERAN_LIB3MF_FORWARD(lib3mf_propertyhandler_setgradientcolorarray,
                       (PLib3MFPropertyHandler * handler, MODELMESH_TRIANGLECOLOR_SRGB* colours),
                       (handler, colours))
KOBERAN_LIB3MF_FORWARD(lib3mf_release, (PLib3MFBase * instance), (instance))
KOBERAN_LIB3MF_FORWARD(lib3mf_writer_writetocallback,
                       (PLib3MFModelWriter * writer, void* write, void* seek, void* user),
                       (writer, write, seek, user))

// NOLINTEND(readability-inconsistent-declaration-parameter-name)

} // extern "C"
} // namespace NMR

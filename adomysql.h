#pragma once
// The public classes of the library.

#include "connection/AdoConnection.h"
#include "connection/DefaultConnection.h"
#include "connection/SecretRedaction.h"
#include "core/AdoAdo.h"
#include "core/AdoCollection.h"
#include "core/AdoCollectionBase.h"
#include "core/AdoErrors.h"
#include "core/AdoObject.h"
#include "core/AdoProperties.h"
#include "core/AdoProperty.h"
#include "core/FieldFlags.h"
#include "host/Host.h"
#include "values/AdoDateTime.h"

/*
 * Defines the defaulted constructor and destructor of a class without data.
 */
#include "pellgate/KVQ_Coregistration.h"

KVQ_Coregistration::KVQ_Coregistration() = default;
KVQ_Coregistration::~KVQ_Coregistration() = default;

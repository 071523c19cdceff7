#pragma once
// KVQ_Coregistration: the coregistration library's object. The document makes one with itself and
// destroys it with itself; no command asks it for anything yet, so it has no operations.

class KVQ_Coregistration {
public:
    KVQ_Coregistration();
    ~KVQ_Coregistration();
    KVQ_Coregistration(const KVQ_Coregistration&) = delete;
    KVQ_Coregistration& operator=(const KVQ_Coregistration&) = delete;
};

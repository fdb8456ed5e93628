// The platform layer: small interfaces over what the operating system gives (folders, processes,
// locks, credentials, shortcuts), each with a Linux implementation under linux/.
#pragma once

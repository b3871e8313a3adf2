// Removing a router's port mapping after its room ended: the delete request
// runs on a worker of its own, so leaving a room never waits on the router.
// Several may run at once; each gives up after its bounded wait.
#pragma once

// Starts the SOAP request to control_url on a worker; false when it could
// not start (nothing is then sent).
bool qnet_mapping_release_start(const char* control_url, const char* soap_action, const char* body, int wait_ms);
// Deletes still running.
int qnet_mapping_releases_pending();
// Waits up to limit_ms for the running deletes (program end, tests); true
// when none runs.
bool qnet_mapping_release_wait(int limit_ms);

/*
 * Removes a service a section defines. _RemoveService reads the definition through
 * _OpenServiceDefinition and opens the service with only the rights for stopping, querying and
 * deleting. It then has _StopService stop it and deletes it. A stop that fails or times out is
 * logged, and the delete goes ahead all the same.
 */
#include "inf/InfFile.h"

#include "inf/ops/ServiceCalls.h"
#include "inf/ops/ServiceDefinition.h"

namespace {

// Rounds of one second a stopping service is given before it is deleted all the same.
constexpr int kStopWaitRounds = 30;

} // namespace

// Stops the service the section's definition names and deletes it; one that does not exist is
// already removed.
DWORD CInfFile::_RemoveService(const char* key, const char* serviceName, INFCONTEXT* line)
{
    VnServiceParameters parameters;
    CServiceHandle manager;
    DWORD result =
        _OpenServiceDefinition(key, serviceName, line, "..Removing the service", parameters, manager);
    if (result != ERROR_SUCCESS)
        return result;
    const char* name = parameters.serviceName.c_str();
    m_log.Detail("..Opening Service named: %s.  We will stop and delete this service.", name);
    CServiceHandle service(
        m_win32->OpenServiceA(manager.Get(), name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS),
        m_win32->CloseServiceHandle);
    if (!service) {
        DWORD error = VnFailedCallError();
        // A service that is already gone counts as removed and returns success; any other open
        // error fails the line.
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            m_log.Warning("There was an error opening the service %s. Error: %d", key,
                          static_cast<int>(error));
            return ERROR_SUCCESS;
        }
        m_log.Error("There was an error opening the service %s. Error: %d", key, static_cast<int>(error));
        return error;
    }
    _StopService(service.Get(), name);
    // A failed delete is logged, but the line still returns success.
    if (m_win32->DeleteService(service.Get()))
        m_log.Detail("..Service %s deleted", name);
    else
        m_log.Error("..Unable to delete service %s. Error: %d", name, static_cast<int>(GetLastError()));
    return ERROR_SUCCESS;
}

void CInfFile::_StopService(SC_HANDLE service, const char* name)
{
    SERVICE_STATUS status = {};
    if (!m_win32->ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        // Not running (1062) is the usual answer for a service nobody started.
        m_log.Warning("..SERVICE_CONTROL_STOP was not taken by %s. Error: %d", name,
                      static_cast<int>(GetLastError()));
        return;
    }
    // A stop answered with STOPPED needs no wait; any state other than STOP_PENDING is logged and
    // left as it is.
    if (status.dwCurrentState == SERVICE_STOPPED)
        return;
    if (status.dwCurrentState != SERVICE_STOP_PENDING) {
        m_log.Warning("Unexpected service state after sending SERVICE_CONTROL_STOP to %s. State: %d", name,
                      static_cast<int>(status.dwCurrentState));
        return;
    }
    // Polls once a second for up to kStopWaitRounds rounds, about 30 seconds; a failed status
    // query ends the wait early, and the caller deletes the service either way.
    for (int round = 0; round < kStopWaitRounds; ++round) {
        m_log.Detail(" Waiting for svc to stop...");
        m_sleep(1000);
        if (!m_win32->QueryServiceStatus(service, &status)) {
            m_log.Error("QueryServiceStatus() error while waiting for service %s to stop. Error: %d", name,
                        static_cast<int>(GetLastError()));
            return;
        }
        if (status.dwCurrentState == SERVICE_STOPPED)
            return;
    }
    m_log.Error("Service %s is still running after waiting through timeout period for it to stop.", name);
}

/*
 * Wraps the Cyrus SASL client for one authentication per object. One process-wide mutex serializes
 * every call into the library, start-up and shut-down included, and guards the g_ready flag. A
 * session registers callbacks that hand the library its own user name and password; Create, Start
 * and repeated Step calls then run the exchange, and the destructor disposes of the connection and
 * zeroes the password copies. Encode64 and Decode64 are static and need no session.
 */
#include "email/SaslSession.h"

#include <sasl/saslutil.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Every call into the library, by any sender, one at a time.
std::mutex& SaslLock() {
  static std::mutex lock;
  return lock;
}

bool g_ready = false;

// The library keeps every callback as int (*)() and calls it by its id's type.
template <typename F>
int (*AsCallback(F* function))() {
  // Going through void* turns each callback's real signature into the generic pointer type the
  // callback table holds.
  return reinterpret_cast<int (*)()>(reinterpret_cast<void*>(function));
}

void Wipe(std::string& text) {
  // Writing through a volatile pointer keeps the zeroing stores from being dropped as dead before
  // clear().
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

bool SaslSession::Initialize() {
  std::lock_guard<std::mutex> hold(SaslLock());
  if (!g_ready) g_ready = sasl_client_init(nullptr) == SASL_OK;
  return g_ready;
}

void SaslSession::Finish() {
  std::lock_guard<std::mutex> hold(SaslLock());
  if (!g_ready) return;
  sasl_done();
  g_ready = false;
}

bool SaslSession::IsReady() {
  std::lock_guard<std::mutex> hold(SaslLock());
  return g_ready;
}

SaslSession::SaslSession(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {
  // The context is this, so the library calls back into this very object; copying is deleted so
  // that pointer stays valid. The table ends with SASL_CB_LIST_END.
  m_callbacks[0] = {SASL_CB_USER, AsCallback(&SaslSession::GetSimple), this};
  m_callbacks[1] = {SASL_CB_AUTHNAME, AsCallback(&SaslSession::GetSimple), this};
  m_callbacks[2] = {SASL_CB_PASS, AsCallback(&SaslSession::GetSecret), this};
  m_callbacks[3] = {SASL_CB_LIST_END, nullptr, nullptr};
}

SaslSession::~SaslSession() {
  if (m_connection) {
    std::lock_guard<std::mutex> hold(SaslLock());
    sasl_dispose(&m_connection);
  }
  if (m_secret) {
    volatile unsigned char* bytes = m_secret->data;
    for (unsigned long i = 0; i < m_secret->len; ++i) bytes[i] = 0;
    std::free(m_secret);
  }
  Wipe(m_password);
}

int SaslSession::GetSimple(void* context, int id, const char** result, unsigned* length) {
  if (!result || (id != SASL_CB_USER && id != SASL_CB_AUTHNAME)) return SASL_BADPARAM;
  auto* self = static_cast<SaslSession*>(context);
  *result = self->m_user.c_str();
  if (length) *length = static_cast<unsigned>(self->m_user.size());
  return SASL_OK;
}

int SaslSession::GetSecret(sasl_conn_t* connection, void* context, int id, sasl_secret_t** secret) {
  if (!connection || !secret || id != SASL_CB_PASS) return SASL_BADPARAM;
  auto* self = static_cast<SaslSession*>(context);
  if (!self) return SASL_FAIL;
  // The record is built on the first request and reused afterwards; the session keeps ownership
  // and frees it on destruction. One extra byte holds a terminating NUL, so a 6-character password
  // takes the header plus 7 bytes.
  if (!self->m_secret) {
    const std::size_t length = self->m_password.size();
    auto* record = static_cast<sasl_secret_t*>(std::malloc(sizeof(sasl_secret_t) + length + 1));
    if (!record) return SASL_NOMEM;
    record->len = length;
    std::memcpy(record->data, self->m_password.data(), length);
    record->data[length] = 0;
    self->m_secret = record;
  }
  *secret = self->m_secret;
  return SASL_OK;
}

int SaslSession::Create(const std::string& serverName) {
  std::lock_guard<std::mutex> hold(SaslLock());
  // Without Initialize this answers SASL_NOTINIT and leaves the library untouched.
  if (!g_ready) return SASL_NOTINIT;
  return sasl_client_new("smtp", serverName.c_str(), nullptr, nullptr, m_callbacks, 0, &m_connection);
}

int SaslSession::Start(const std::string& mechanisms, std::string& mechanism, std::string& response,
                       bool& hasResponse) {
  std::lock_guard<std::mutex> hold(SaslLock());
  sasl_interact_t* prompts = nullptr;
  const char* out = nullptr;
  unsigned outLength = 0;
  const char* chosen = nullptr;
  const int result = sasl_client_start(m_connection, mechanisms.c_str(), &prompts, &out, &outLength, &chosen);
  mechanism = chosen ? chosen : "";
  // A null output means no initial response, while a non-null one may still be empty; hasResponse
  // keeps that difference. Prompts are never answered, so SASL_INTERACT reaches the caller as
  // returned.
  hasResponse = out != nullptr;
  response.assign(out ? out : "", out ? outLength : 0);
  return result;
}

int SaslSession::Step(std::string_view challenge, std::string& response) {
  std::lock_guard<std::mutex> hold(SaslLock());
  sasl_interact_t* prompts = nullptr;
  const char* out = nullptr;
  unsigned outLength = 0;
  const int result = sasl_client_step(m_connection, challenge.data(), static_cast<unsigned>(challenge.size()),
                                      &prompts, &out, &outLength);
  response.assign(out ? out : "", out ? outLength : 0);
  return result;
}

bool SaslSession::Encode64(std::string_view data, std::string& text) {
  // Four characters per three bytes plus slack for the last group: 5 bytes get 12 bytes of room
  // for 8 characters. The buffer is allocated before locking so the lock covers only the library
  // call.
  std::string buffer(data.size() / 3 * 4 + 8, '\0');
  unsigned written = 0;
  std::lock_guard<std::mutex> hold(SaslLock());
  if (sasl_encode64(data.data(), static_cast<unsigned>(data.size()), buffer.data(),
                    static_cast<unsigned>(buffer.size()), &written) != SASL_OK)
    return false;
  text.assign(buffer.data(), written);
  return true;
}

bool SaslSession::Decode64(std::string_view text, std::string& data) {
  std::string buffer(text.size() / 4 * 3 + 8, '\0');
  unsigned written = 0;
  std::lock_guard<std::mutex> hold(SaslLock());
  if (sasl_decode64(text.data(), static_cast<unsigned>(text.size()), buffer.data(),
                    static_cast<unsigned>(buffer.size()), &written) != SASL_OK)
    return false;
  data.assign(buffer.data(), written);
  return true;
}

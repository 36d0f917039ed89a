// One SMTP authentication through the Cyrus SASL client library. The library
// is started once for the process (its mechanisms from the system's folder,
// Debian's libsasl2-modules) and every call into it runs under one
// process-wide lock, held only for the call, never across the network.
// Each session answers the library's user, authentication-name and password
// questions from its own credentials, so senders never share them.
//
// Credentials are UTF-8; the password record is wiped and freed with the
// session. SASL_OK with an initial response is taken as well as SASL_CONTINUE,
// and the step loop ends at 235. Every step waits 60 s at most (setTimeout).
// initSasl starts the library with the system's mechanisms; doneSasl at exit
// waits for running sends before sasl_done.
#pragma once

#include <sasl/sasl.h>

#include <string>
#include <string_view>

class SaslSession {
 public:
  // sasl_client_init, once; true once the library is ready.
  static bool Initialize();
  // sasl_done; the caller makes sure no session is running.
  static void Finish();
  static bool IsReady();

  SaslSession(std::string user, std::string password);
  // Disposes of the connection and wipes and frees the secret.
  ~SaslSession();
  SaslSession(const SaslSession&) = delete;
  SaslSession& operator=(const SaslSession&) = delete;

  // sasl_client_new for the "smtp" service at that server; the library's code.
  int Create(const std::string& serverName);
  // sasl_client_start over the server's mechanism list. `hasResponse` tells
  // whether the library gave an initial response (possibly empty).
  int Start(const std::string& mechanisms, std::string& mechanism, std::string& response, bool& hasResponse);
  // sasl_client_step with a decoded challenge.
  int Step(std::string_view challenge, std::string& response);

  static bool Encode64(std::string_view data, std::string& text);
  static bool Decode64(std::string_view text, std::string& data);

 private:
  static int GetSimple(void* context, int id, const char** result, unsigned* length);
  static int GetSecret(sasl_conn_t* connection, void* context, int id, sasl_secret_t** secret);

  std::string m_user;
  std::string m_password;
  sasl_secret_t* m_secret = nullptr;
  sasl_callback_t m_callbacks[4];
  sasl_conn_t* m_connection = nullptr;
};

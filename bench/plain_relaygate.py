"""The same statements as the compiled relaygate module, as plain Python, for timing comparisons."""  # noqa
import openai
import uuid
from talvora_host.prompts import build_prompt
from datetime import datetime, timedelta
from talvora_host.log import get_logger
import json
import requests
import talvora_host.alerts as host_alerts

class RelaygateChatGPTResponder:
    def __init__(self, settings):
        self.history_size = 20
        self.tag = "relaygate"
        stamp = datetime.now().strftime("%Y%m%d_%H%M%S")
        label = f"relaygate_{stamp}.log"
        self.logger = get_logger("relaygate", label)

        self.key_stem = settings.get("key_stem", "key_stem")
        self.prompt = settings.get("gpt", {}).get("prompt", "")

        section = settings.get("gpt", {}).get("relaygate", {})
        self.api_base = section.get("api_base", "")
        self.lines = section.get("lines", "")
        self.enabled = section.get("enabled", False)
        self.retries = section.get("retries", 3)
        self.max_tokens = section.get("max_tokens", 500)

        self.gpt4_enabled = False
        gpt4 = section.get("gpt4", None)
        if gpt4 is None: return
        self.gpt4_enabled = True
        self.gpt4_suffix = gpt4.get("suffix", None)
        self.gpt4_model = gpt4.get("model", None)
        self.gpt4_window = gpt4.get("window_seconds", 0)
        self.gpt4_limit = gpt4.get("limit", 0)
        self.gpt4_api_key = "sk-" + self.key_stem + "-" + str(self.gpt4_suffix)
        self.gpt4_marks = []

    def is_delta_stream(self):
        return True

    def is_stream(self):
        return False

    def check_internet_connection(self):
        if openai.api_base != self.api_base:
            openai.api_base = self.api_base
        if openai.api_key != self.api_key:
            openai.api_key = self.api_key
        try:
            device = get_mac_address()

            headers = {"Content-Type": "application/json",
                       "Authorization": f"Bearer {self.api_key}", "X-Device-Id": device}



            data = {"model": self.model,
                    "temperature": 0,
                    "max_tokens": 5,
                    "messages": [
                        {"role": "user", "content": "ping"},
                    ]}




            url = self.api_base + "/chat/completions"
            self.logger.info(_masked(self, f"probing {url}"))
            response = requests.post(
                url=url,
                headers=headers,
                data=json.dumps(data),
                timeout=10)

            self.logger.debug(_masked(self, f"probe reply: {response.json()}"))

            message = response.json().get("error", {}).get("message", "")
            if "You exceeded your current quota" in message:
                host_alerts.banner.show("Service line", "The quota of this service line is used up.")
                return True
            elif "deactivated account" in message:
                host_alerts.banner.show("deactivated account", _masked(self, message) if isinstance(message, str) else message)
                return False
            else:
                choices = response.json().get("choices", {})
                return True if choices else False



        except Exception as e:
            self.logger.error(_masked(self, f"{self.tag} probe failed: {e}"))
            return False

    def generate_response_from_transcript(self, transcript, use_gpt4=False):
        if not self.enabled:
            return None
        if openai.api_base != self.api_base:
            openai.api_base = self.api_base
        if openai.api_key != self.api_key:
            openai.api_key = self.api_key

        model = self.model

        if use_gpt4 and self.gpt4_enabled and self.gpt4_rate_limit():
            self.logger.debug("GPT-4 switch-over for this request")
            openai.api_key = self.gpt4_api_key
            model = self.gpt4_model
        try:

            self.logger.info(_masked(self, f"{self.tag} request: {build_prompt(transcript, self.prompt)}"))
            return openai.ChatCompletion.create(
                model=model,
                messages=[{"role": "user", "content": build_prompt(transcript, self.prompt)}],
                temperature=0.8,
                stream=True,
                max_tokens=self.max_tokens)

        except Exception as e:
            self.logger.error(_masked(self, f"{self.tag} request failed: {e}"))
            text = f"{e}"
            if "Rate limit reached" in text:
                return [{"error": "The service line is busy; please try again in a moment."}]
            elif "Incorrect API key provided" in text:
                return [{"error": "The service line refused its key; please choose another line."}]
            elif "You didn't provide an API key" in text:
                return [{"error": "The service line refused its key; please choose another line."}]
            elif "You exceeded your current quota" in text:
                return [{"error": _masked(self, text)}]
            elif "maximum context length" in text:
                return [{"error": "The transcript is too long for one request; please shorten it."}]
            elif "deactivated account" in text:
                return [{"error": _masked(self, text)}]
            return [{"error": "No answer could be fetched; please check the connection and try again."}]


    def change_gpt_line(self, index=0):
        if len(self.lines) == 0:
            return None
        if len(self.lines) <= index:
            self.logger.warning("service line index out of range: %s", index)
            return None
        line = self.lines[index]

        self.api_key = "sk-" + self.key_stem + "-" + str(line.get("suffix", "suffix"))
        self.model = line.get("model", "model")
        self.logger.info(_masked(self, f"service line chosen, model {self.model}"))

    def gpt4_rate_limit(self):
        if self.gpt4_enabled == False:
            return False
        self.gpt4_marks = [mark for mark in self.gpt4_marks if mark > datetime.now() - timedelta(seconds=self.gpt4_window)]


        if len(self.gpt4_marks) < self.gpt4_limit:
            self.gpt4_marks.append(datetime.now())
            return True
        return False


    def consul_gpt4_rate_limit(self):
        if self.gpt4_enabled == False:
            return False
        self.gpt4_marks = [mark for mark in self.gpt4_marks if mark > datetime.now() - timedelta(seconds=self.gpt4_window)]


        return True if len(self.gpt4_marks) < self.gpt4_limit else False





def get_mac_address():
    mac = uuid.UUID(int=uuid.getnode()).hex[-12:]
    return ":".join([mac[e:e + 2] for e in range(0, 11, 2)])

_reserved = {}


def _masked(self, text):
    """Every line text the responder holds, masked in text that goes out."""
    for secret in (self.__dict__.get("api_key"), self.__dict__.get("gpt4_api_key")):
        if isinstance(secret, str) and secret:
            text = text.replace(secret, "***")
            escaped = str.__repr__(secret)[1:-1]
            if escaped != secret:
                text = text.replace(escaped, "***")
    return text
